#include "ucd/firmware/startup_checks.h"

#include <cstdio>
#include <cstdlib>
#include <sched.h>
#include <unistd.h>

#include "common/error_log.h"
#include "common/log.h"
#include "common/safe_file.h"
#include "common/verified_file.h"
#include "ucd/firmware/board.h"
#include "ucd/firmware/logic.h"
#include "ucd/firmware/pac.h"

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

void require_signature(VerifiedFile* file, const char* path, SignedKind kind, const char* err,
                       const char* scc, int64_t max_size) {
  if (!file->open(path, kind, max_size)) {
    LOG(-2, TAG, "Corrupt %s\n", path);
    error_log(ERROR_LOG_UCD, TAG, err);
    blink_forever();
  }
  error_log(ERROR_LOG_UCD, TAG, scc);
}

}  // namespace

VerifiedFile& hdparm_program() { return hdparm; }
VerifiedFile& firmware_image() { return firmware; }

void startup_checks() {
  board_map();
  require_file(BOOT_PAC, "boot.pac");
  require_file(BOOT5_PAC, "boot5.pac");
  require_file(FIRMWARE_PAC, "firmware.pac");
  require_signature(&firmware, FIRMWARE_PAC, SIGNED_IMAGE, "ERR0102", "SCC0102", PAC_MAX_FILE);
  require_file(LOGIC_TOOL, "logicburn");
  require_file(LOGIC_PROG, "prog.bif");
  require_file(LOGIC_BLANK, "blank.bif");
  require_signature(&hdparm, HDPARM, SIGNED_PROGRAM, "ERR0106", "SCC0106", CAP_PROGRAM);
  if (!getenv("DISABLE_SCHED")) {
    sched_param param;
    param.sched_priority = 8;
    sched_setscheduler(0, SCHED_RR, &param);
  }
  board_clear_bit(REG_PORT_DIRECTION, BIT_TRANSFER);
  board_clear_bit(REG_PORT_DATA, BIT_TRANSFER);
}
