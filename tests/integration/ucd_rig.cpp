/*
 * Sets up a device root with the board installed and the simulated uC's pseudo-terminal linked as
 * /dev/ttyS1, then runs quild and ucd as child processes against it. start_ucd notes the link's
 * probe count before launching ucd and waits for a new probe, then for ARM_STATUS, whose payload
 * it keeps in arm_status. read_bytes takes raw bytes off the link until it has enough or time runs
 * out.
 */
#include "tests/integration/ucd_rig.h"

#include <chrono>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

#include "tests/support/temp_root.h"
#include "ucd/packets/packet_types.h"

UcdRig::UcdRig(size_t firmware_bytes) {
  install_board(drive, firmware_bytes);
  std::string tty = drive.path("/dev/ttyS1");
  // The old link is removed first, because symlink fails on an existing path and the constructor
  // would throw.
  unlink(tty.c_str());
  if (symlink(link.slave_path().c_str(), tty.c_str()) != 0) throw std::runtime_error("no tty link");
}

bool UcdRig::start_quild(const std::vector<std::string>& env) {
  std::vector<std::string> e = {"QUIL_SIM_SPEED=50"};
  e.insert(e.end(), env.begin(), env.end());
  quild = std::make_unique<QuildProcess>(drive.dir(), e);
  return quild->wait_ready();
}

bool UcdRig::start_ucd(const std::vector<std::string>& args, const std::vector<std::string>& env,
                       bool wait_status) {
  // A loaded test machine may take longer than the box's uC to answer: the
  // probe and acknowledgement waits are long unless a test sets them.
  std::vector<std::string> e = {"uC_ISP_TIMEOUT=2000000", "uC_TOLVANE_TIMEOUT=1000000"};
  e.insert(e.end(), env.begin(), env.end());
  ucd = std::make_unique<DaemonProcess>("ucd/ucd", args, drive.dir() + "/ucd.out", e);
  long probes = link.probes_seen();
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (link.probes_seen() == probes && std::chrono::steady_clock::now() < end && ucd->running())
    link.poll(20);
  // Returns false when no probe came within ten seconds or ucd exited first; without wait_status,
  // a probe alone counts as success.
  if (link.probes_seen() == probes || !wait_status) return link.probes_seen() > probes;
  UcPacket p;
  if (!link.wait_for(ARM_STATUS, 5000, &p)) return false;
  arm_status = p.payload;
  return true;
}

std::vector<uint8_t> UcdRig::read_bytes(size_t n, int ms) {
  std::vector<uint8_t> out;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (out.size() < n) {
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
            .count());
    if (left <= 0) break;
    pollfd p = {link.fd(), POLLIN, 0};
    if (poll(&p, 1, left) <= 0) break;
    uint8_t b[64];
    // Asks for no more than the bytes still wanted, so later bytes stay on the line; for n=100 it
    // reads 64, then 36.
    ssize_t got = read(link.fd(), b, n - out.size() < sizeof b ? n - out.size() : sizeof b);
    if (got <= 0) break;
    out.insert(out.end(), b, b + got);
  }
  return out;
}
