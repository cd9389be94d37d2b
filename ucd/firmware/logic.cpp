/*
 * Builds the board status packet from the firmware image verified at start-up and from the
 * settings file. It also programs the logic device by running the verified tool on verified
 * images. Every file is passed through require_verified before any burn, so a corrupt one blinks
 * forever before the tool ever runs.
 */
#include "ucd/firmware/logic.h"

#include <cstdint>
#include <cstdlib>
#include <sys/stat.h>

#include "common/child_process.h"
#include "common/device_root.h"
#include "common/log.h"
#include "common/settings.h"
#include "common/verified_file.h"
#include "ucd/firmware/pac.h"
#include "ucd/firmware/required_files.h"
#include "ucd/firmware/startup_checks.h"
#include "ucd/firmware/update_mode.h"
#include "ucd/link/link_protocol.h"
#include "ucd/packets/packet_types.h"

namespace {

constexpr const char* TAG = "program_pld";

// Runs the tool on the sealed copy of an image that was verified: a file
// put in the image's place afterwards is never burnt.
void burn(const VerifiedFile& tool, const VerifiedFile& image) { run_verified_on_image(tool, image); }

}  // namespace

void send_arm_status(int update_mode) {
  const char* tag = "send_arm_status";
  LOG(3, tag, "send_arm_status:\n");
  // These zeros stay when parse_pac cannot read the header, so the status then announces name and
  // version 0.
  uint8_t header[PAC_HEADER_SIZE] = {0, 0, 0, 0, 0, 0, 0};
  parse_pac(firmware_image(), header);
  char value[INI_VALUE_SIZE] = "";
  long modification = 0;
  if (ini_get(SETTINGS_FILE, nullptr, "modification", value) == 0) {
    LOG(2, tag, "firmware_modification=%s\n", value);
    modification = strtol(value, nullptr, 10);
  } else {
    LOG(2, tag, "no modification= in quilrig.ini.  Setting firmware_modification=0\n");
  }
  uint8_t flags = 0;
  // Bit 0 is set for a debug level above 3; bit 1 when the FORCE_SETTINGS marker exists.
  if (debug_level > 3) flags |= 0x01;
  struct stat st;
  if (dev_stat(FORCE_SETTINGS, &st) == 0) flags |= 0x02;
  // Payload order: version, name high, name low, update mode, the low byte of the modification
  // (260 goes out as 4), flags.
  uint8_t p[6] = {header[2], header[0], header[1], static_cast<uint8_t>(update_mode),
                  static_cast<uint8_t>(modification & 0xff), flags};
  link_enqueue(ARM_STATUS, p);
}

void program_pld() {
  LOG(2, TAG, "programming PLD...\n");
  VerifiedFile tool, blank, prog;
  require_verified(&tool, LOGIC_TOOL, SIGNED_PROGRAM, CAP_PROGRAM, TAG, "ERR0103", "SCC0103");
  // The blank image is verified in every mode, since it is burnt first either way.
  require_verified(&blank, LOGIC_BLANK, SIGNED_IMAGE, CAP_LOGIC_IMAGE, TAG, "ERR0105", "SCC0105");
  if (update_mode() == UPDATE_BLANK) {
    burn(tool, blank);
    return;
  }
  // Verified only when it will be burnt, i.e. in every mode but blank.
  require_verified(&prog, LOGIC_PROG, SIGNED_IMAGE, CAP_LOGIC_IMAGE, TAG, "ERR0104", "SCC0104");
  burn(tool, blank);
  burn(tool, prog);
}
