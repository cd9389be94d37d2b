// The serial link between ucd and the uC, over a pseudo-terminal with a
// simulated uC that acknowledges at once, against the floor of such a line:
// a bare one-byte ping-pong over the same kind of pseudo-terminal, measured
// in this run (every packet byte is one exchange, so the ping-pong is the
// floor). Both sides run pinned to one CPU, so an exchange costs the same
// two context switches in both, whatever else the machine does. On a
// virtual machine whose processors fall idle between the bytes those
// wake-ups vary a lot from second to second: each figure is the median of
// several rounds, with its range.
//
//  1. 1,000 packets queued through ucd's link layer and main loop: their
//     exchanges per second as a share of the ping-pong's, the CPU time of
//     the link side per acknowledged byte as a share of the 86.8 us a byte
//     takes at 115200 baud, and the heap allocations made while they went.
//  2. A firmware image of 64 KiB streamed by the real ucd: its time against
//     the floor for the same number of exchanges, and the time the same
//     exchanges take at 115200 baud.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <vector>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/goal.h"
#include "bench/pin.h"
#include "tests/integration/ucd_rig.h"
#include "tools/quilhu/uc_link.h"
#include "ucd/daemon/daemon_state.h"
#include "ucd/daemon/main_loop.h"
#include "ucd/headunit/headunit_state.h"
#include "ucd/link/link_protocol.h"
#include "ucd/link/serial_port.h"
#include "ucd/packets/packet_types.h"

// Heap allocations of this process while `counting` is on.
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* malloc(size_t n) {
  if (counting) ++allocations;
  return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t s) {
  if (counting) ++allocations;
  return __libc_calloc(n, s);
}
extern "C" void* realloc(void* p, size_t n) {
  if (counting) ++allocations;
  return __libc_realloc(p, n);
}

namespace {

using Clock = std::chrono::steady_clock;
constexpr double BYTE_AT_115200_US = 1e6 * 10 / 115200;  // 8 data bits, start and stop

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

double cpu_seconds() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The other side of the line in a child: echoes each byte (the floor) or
// plays the uC (UcLink). Ends when the line hangs up.
pid_t far_side(UcLink& uc, bool echo) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  if (echo) {
    uint8_t b[64];
    for (;;) {
      pollfd p = {uc.fd(), POLLIN, 0};
      if (poll(&p, 1, 2000) <= 0) _exit(0);
      ssize_t n = read(uc.fd(), b, sizeof b);
      if (n <= 0) _exit(0);
      if (write(uc.fd(), b, static_cast<size_t>(n)) != n) _exit(1);
    }
  }
  while (!uc.hung_up() || uc.bytes_from_ucd() == 0) {
    uc.poll(2000);
    uc.received().clear();
  }
  _exit(0);
}

int open_line(const UcLink& uc) {
  int fd = open(uc.slave_path().c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0 || configure_terminal(fd) < 0) {
    perror("line");
    exit(1);
  }
  return fd;
}

struct Exchanges {
  double seconds;      // per exchange
  double cpu_seconds;  // of the writing side, per exchange
};

// A bare ping-pong: write a byte, wait for it to come back (select, then
// read, as ucd waits for an acknowledgement).
Exchanges ping_pong(int exchanges) {
  UcLink uc;
  pid_t child = far_side(uc, true);
  int fd = open_line(uc);
  double cpu0 = cpu_seconds();
  auto t0 = Clock::now();
  uint8_t b = 0x55;
  for (int i = 0; i < exchanges; ++i) {
    if (write(fd, &b, 1) != 1) exit(1);
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    timeval tv = {1, 0};
    if (select(fd + 1, &set, nullptr, nullptr, &tv) != 1 || read(fd, &b, 1) != 1) exit(1);
  }
  Exchanges e;
  e.seconds = since(t0) / exchanges;
  e.cpu_seconds = (cpu_seconds() - cpu0) / exchanges;
  close(fd);
  waitpid(child, nullptr, 0);
  return e;
}

long acknowledged = 0;
void count_ack(int) { ++acknowledged; }

struct LinkRun {
  double seconds, cpu_seconds;
  long allocations, exchanges;
};

// 1,000 ATC packets (6 bytes each) through the link layer and main loop.
LinkRun link_packets(int packets) {
  UcLink uc;
  pid_t child = far_side(uc, false);
  int fd = open_line(uc);
  ucd.serial_fd = fd;
  LinkHooks hooks{};
  hooks.acknowledged = count_ack;
  link_init(fd_link_port(fd), hooks);
  hu.auto_pong = false;
  acknowledged = 0;
  const uint8_t atc[4] = {0, 5, 0, 3};
  int queued = 0;
  double cpu0 = cpu_seconds();
  allocations = 0;
  counting = true;
  auto t0 = Clock::now();
  while (acknowledged < packets) {
    for (LinkStatus st = link_status();
         queued < packets && st.queued < LINK_QUEUE_SLOTS && (st.queued == 0 || st.send_position > 0);
         st = link_status()) {
      link_enqueue(ATC, atc);
      ++queued;
    }
    main_pass();
  }
  LinkRun r;
  r.seconds = since(t0);
  counting = false;
  r.cpu_seconds = cpu_seconds() - cpu0;
  r.allocations = allocations;
  r.exchanges = static_cast<long>(packets) * 6;
  close(fd);
  waitpid(child, nullptr, 0);
  return r;
}

// The real ucd streams a 64 KiB image; seconds and exchanges.
std::pair<double, long> firmware_transfer() {
  UcdRig rig(65535);
  if (!rig.start_ucd({}, {"uC_CONTROLL_OFF=1", "DISABLE_SCHED=1"})) {
    fprintf(stderr, "ucd did not start:\n%s\n", rig.ucd_output().c_str());
    exit(1);
  }
  long before = rig.link.bytes_from_ucd();
  auto t0 = Clock::now();
  rig.link.send(FIRMWARE_REQUEST, {});
  while (!rig.hu.image_complete() && since(t0) < 120) rig.hu.pump(50);
  double t = since(t0);
  if (!rig.hu.image_complete()) {
    fprintf(stderr, "the image did not arrive\n");
    exit(1);
  }
  return {t, rig.link.bytes_from_ucd() - before};
}

}  // namespace

int main() {
  signal(SIGPIPE, SIG_IGN);
  pin_to_one_cpu();  // the children and ucd inherit it
  const int packets = 1000;
  const int rounds = 7;
  // Each round measures the floor and the link back to back; the figures
  // are the medians of the rounds (the range beside them), as this kind of
  // machine wakes its processors at very different speeds from one second
  // to the next.
  std::vector<double> floors, floor_cpu, ratios, cpu_per_byte, per_exchange;
  long allocations_seen = 0;
  long exchanges = 0;
  for (int i = 0; i < rounds; ++i) {
    Exchanges bare = ping_pong(6000);
    double floor = bare.seconds;
    LinkRun r = link_packets(packets);
    exchanges = r.exchanges;
    floors.push_back(floor);
    floor_cpu.push_back(bare.cpu_seconds * 1e6);
    per_exchange.push_back(r.seconds / r.exchanges);
    ratios.push_back(floor * r.exchanges / r.seconds);
    cpu_per_byte.push_back(r.cpu_seconds / r.exchanges * 1e6);
    allocations_seen = std::max(allocations_seen, r.allocations);
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  auto low = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
  auto high = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
  double floor = median(floors);
  printf("ping-pong floor: %.1f us per exchange (median of %d rounds)\n", floor * 1e6, rounds);
  printf("link, %d packets (%ld exchanges): %.1f us per exchange\n", packets, exchanges,
         median(per_exchange) * 1e6);
  printf("  ratio to the floor: %.2f, from %.2f to %.2f\n", median(ratios), low(ratios), high(ratios));
  report_goal("ratio to the floor at least 0.9", median(ratios) >= 0.9);
  double cpu = median(cpu_per_byte);
  printf("  link side CPU per acknowledged byte: %.2f us (%.2f to %.2f), %.1f%% of %.1f us at 115200 "
         "baud\n",
         cpu, low(cpu_per_byte), high(cpu_per_byte), 100 * cpu / BYTE_AT_115200_US, BYTE_AT_115200_US);
  report_goal("link side CPU at most 5% of a byte's time", 100 * cpu / BYTE_AT_115200_US <= 5);
  printf("  (the bare ping-pong's writing side alone takes %.2f us of CPU per exchange here, "
         "%.2f to %.2f)\n",
         median(floor_cpu), low(floor_cpu), high(floor_cpu));
  printf("  heap allocations while sending: %ld\n", allocations_seen);
  report_goal("no heap allocations while sending", allocations_seen == 0);

  std::pair<double, long> fw = firmware_transfer();
  printf("firmware image of 65535 bytes through ucd: %.2f s for %ld exchanges\n", fw.first,
         fw.second);
  printf("  ratio to the floor: %.2f\n", floor * fw.second / fw.first);
  printf("  at 115200 baud (a byte each way per exchange): %.1f s\n",
         fw.second * 2 * BYTE_AT_115200_US / 1e6);
  return 0;
}
