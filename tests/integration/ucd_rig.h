// The real ucd in a temporary device root, with the simulated uC on the
// other side of its serial line: a drive with the board's files, the
// pseudo-terminal linked as /dev/ttyS1, and optionally the real quild (or a
// fake one the test sets up itself).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/board.h"
#include "tests/support/daemon_process.h"
#include "tests/support/drive.h"
#include "tests/support/quild_process.h"
#include "tools/quilhu/head_unit.h"
#include "tools/quilhu/uc_link.h"

class UcdRig {
 public:
  explicit UcdRig(size_t firmware_bytes = 64);

  Drive drive;
  UcLink link;
  HeadUnit hu{link};
  std::unique_ptr<QuildProcess> quild;
  std::unique_ptr<DaemonProcess> ucd;

  // Starts the real quild with the simulation player (QUIL_SIM_SPEED from
  // `env`, default 50) and waits for its socket.
  bool start_quild(const std::vector<std::string>& env = {});
  // Starts ucd and answers its probe; with `hello`, waits for ARM_STATUS.
  // Without quild (and without a fake one) pass uC_CONTROLL_OFF=1 in `env`,
  // or ucd spends 2 s retrying the connection.
  bool start_ucd(const std::vector<std::string>& args = {},
                 const std::vector<std::string>& env = {}, bool wait_status = true);
  std::string ucd_output() const { return ucd ? ucd->output() : ""; }

  // Raw bytes of the line, for tests of the protocol itself.
  void write_bytes(const std::vector<uint8_t>& bytes) { link.send_raw(bytes); }
  // Reads up to `n` bytes within `ms`.
  std::vector<uint8_t> read_bytes(size_t n, int ms);

  // The ARM_STATUS that ucd sent at start-up.
  std::vector<uint8_t> arm_status;
};
