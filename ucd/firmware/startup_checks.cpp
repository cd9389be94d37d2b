/*
 * Checks at start-up that the images and tools are present, and stops the box on the first missing
 * or unverifiable one. The two VerifiedFile objects stay open for the daemon's lifetime and are
 * handed out by reference, so later users get the checked copies.
 */
#include "ucd/firmware/startup_checks.h"

#include <cstdio>
#include <cstdlib>
#include <sched.h>
#include <unistd.h>

#include "common/safe_file.h"
#include "common/verified_file.h"
#include "ucd/firmware/board.h"
#include "ucd/firmware/logic.h"
#include "ucd/firmware/pac.h"
#include "ucd/firmware/required_files.h"

namespace {

constexpr const char* TAG = "init";
constexpr const char* HDPARM = "/dos/hdparm";

VerifiedFile hdparm;
VerifiedFile firmware;

// A file the daemon needs later must open for reading.
void require_file(const char* path, const char* name) {
  int fd = safe_open(path);
  if (fd < 0) {
    fprintf(stderr, "Can't find %s !\n", name);
    blink_forever();
  }
  close(fd);
}

}  // namespace

VerifiedFile& hdparm_program() { return hdparm; }
VerifiedFile& firmware_image() { return firmware; }

void startup_checks() {
  // Mapped first, because blink_forever toggles a register bit and does nothing without the
  // mapping.
  board_map();
  require_file(BOOT_PAC, "boot.pac");
  require_file(BOOT5_PAC, "boot5.pac");
  require_file(FIRMWARE_PAC, "firmware.pac");
  require_verified(&firmware, FIRMWARE_PAC, SIGNED_IMAGE, PAC_MAX_FILE, TAG, "ERR0102", "SCC0102");
  require_file(LOGIC_TOOL, "logicburn");
  require_file(LOGIC_PROG, "prog.bif");
  require_file(LOGIC_BLANK, "blank.bif");
  require_verified(&hdparm, HDPARM, SIGNED_PROGRAM, CAP_PROGRAM, TAG, "ERR0106", "SCC0106");
  // Round-robin scheduling at priority 8, unless DISABLE_SCHED is set at all.
  if (!getenv("DISABLE_SCHED")) {
    sched_param param;
    param.sched_priority = 8;
    sched_setscheduler(0, SCHED_RR, &param);
  }
  // The transfer bit is cleared in both registers, the state send_firmware returns it to after
  // each transfer.
  board_clear_bit(REG_PORT_DIRECTION, BIT_TRANSFER);
  board_clear_bit(REG_PORT_DATA, BIT_TRANSFER);
}
