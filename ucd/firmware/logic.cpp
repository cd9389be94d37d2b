#include "ucd/firmware/logic.h"

#include <cstdint>
#include <cstdlib>
#include <sys/stat.h>

#include "common/device_root.h"
#include "common/error_log.h"
#include "common/log.h"
#include "common/settings.h"
#include "common/verified_file.h"
#include "ucd/firmware/board.h"
#include "ucd/firmware/pac.h"
#include "ucd/link/link_protocol.h"
#include "ucd/link/packets.h"
#include "ucd/link/programs.h"
#include "ucd/link/ucd_state.h"

namespace {

constexpr const char* TAG = "program_pld";

// Verifies a file of the logic device; a file that fails stops all work.
void require(VerifiedFile* file, const char* path, SignedKind kind, const char* err, const char* scc) {
  if (!file->open(path, kind, kind == SIGNED_PROGRAM ? CAP_PROGRAM : CAP_LOGIC_IMAGE)) {
    LOG(-2, TAG, "Corrupt %s\n", path);
    error_log(ERROR_LOG_UCD, TAG, err);
    blink_forever();
  }
  error_log(ERROR_LOG_UCD, TAG, scc);
}

// Runs the tool on the sealed copy of an image that was verified: a file
// put in the image's place afterwards is never burnt.
void burn(const VerifiedFile& tool, const VerifiedFile& image) { run_verified_on_image(tool, image); }

}  // namespace

void send_arm_status(int update_mode) {
  const char* tag = "send_arm_status";
  LOG(3, tag, "send_arm_status:\n");
  uint8_t header[PAC_HEADER_SIZE] = {0, 0, 0, 0, 0, 0, 0};
  parse_pac(FIRMWARE_PAC, header);
  char value[INI_VALUE_SIZE] = "";
  long modification = 0;
  if (ini_get("/dos/quilrig.ini", nullptr, "modification", value) == 0) {
    LOG(2, tag, "firmware_modification=%s\n", value);
    modification = strtol(value, nullptr, 10);
  } else {
    LOG(2, tag, "no modification= in quilrig.ini.  Setting firmware_modification=0\n");
  }
  uint8_t flags = 0;
  if (debug_level > 3) flags |= 0x01;
  struct stat st;
  if (dev_stat("/dos/forcesettings", &st) == 0) flags |= 0x02;
  uint8_t p[6] = {header[2], header[0], header[1], static_cast<uint8_t>(update_mode),
                  static_cast<uint8_t>(modification & 0xff), flags};
  link_enqueue(ARM_STATUS, p);
}

void program_pld() {
  LOG(2, TAG, "programming PLD...\n");
  VerifiedFile tool, blank, prog;
  require(&tool, LOGIC_TOOL, SIGNED_PROGRAM, "ERR0103", "SCC0103");
  require(&blank, LOGIC_BLANK, SIGNED_IMAGE, "ERR0105", "SCC0105");
  if (ucd.update_mode == UPDATE_BLANK) {
    burn(tool, blank);
    return;
  }
  require(&prog, LOGIC_PROG, SIGNED_IMAGE, "ERR0104", "SCC0104");
  burn(tool, blank);
  burn(tool, prog);
}
