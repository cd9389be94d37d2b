// The board's requests: power states of the disk, firmware images for the
// uC, the logic device, the uC's reset, and the uC's reports.
#include "ucd/headunit/commands.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "common/child_process.h"
#include "common/log.h"
#include "common/verified_file.h"
#include "proto/client.h"
#include "ucd/firmware/board.h"
#include "ucd/firmware/logic.h"
#include "ucd/firmware/pac.h"
#include "ucd/firmware/required_files.h"
#include "ucd/firmware/startup_checks.h"
#include "ucd/firmware/update_mode.h"
#include "ucd/headunit/headunit_state.h"
#include "ucd/link/link_protocol.h"
#include "ucd/packets/packet_types.h"

namespace {

// The same tag as the dispatcher's unhandled-type line, so one packet's trail is logged under one
// name.
constexpr const char* TAG = "processpack";

// Runs the hdparm program on /dev/hda with one option and waits for it, so each reply below goes
// out only after the drive command has finished.
void hdparm(const char* option) { run_verified_and_wait(hdparm_program(), option, "/dev/hda"); }

}  // namespace

void cmd_standby(const uint8_t*) {
  LOG(0, TAG, "Got Standby\n");
  quil_stop();
  hdparm("-y");
  reply(STANDBY_ACK);
}

void cmd_shutdown(const uint8_t*) {
  LOG(0, TAG, "Got Shutdown\n");
  // With DEBUG_LOG set, all stdio output is flushed and the file systems synced before hdparm -Y
  // puts the drive to sleep, so the log up to here reaches the disk.
  if (getenv("DEBUG_LOG")) {
    fflush(nullptr);
    sync();
  }
  hdparm("-Y");
  reply(SHUTDOWN_ACK);
}

void cmd_hdd_wakeup(const uint8_t*) {
  LOG(0, TAG, "Got HDD Wakeup\n");
  hdparm("-w");
  reply(HDD_WAKEUP_ACK);
}

void cmd_ping(const uint8_t*) {
  LOG(0, TAG, "Got PING\n");
  reply(PONG);
}

void cmd_reboot_uc(const uint8_t*) {
  LOG(0, TAG, "Got request to reboot uC\n");
  board_reset_uc();
}

void cmd_firmware_request(const uint8_t*) {
  LOG(0, TAG, "Got Firmware request\n");
  // Unlike the old request, this one clears the link's old-ISP flag before answering; both answer
  // under the FIRMWARE_REQUEST type.
  link_set_old_isp(false);
  answer_firmware_request(FIRMWARE_REQUEST, firmware_image());
}

void cmd_old_firmware_request(const uint8_t*) {
  LOG(0, TAG, "Got Firmware request\n");
  answer_firmware_request(FIRMWARE_REQUEST, firmware_image());
}

void cmd_boot_firmware_request(const uint8_t*) {
  LOG(0, TAG, "Got boot firmware request\n");
  const char* path;
  const char* err;
  const char* scc;
  // The generation comes from the last UTILITY_INFO: 4 or below picks BOOT_PAC, 5 picks BOOT5_PAC,
  // and anything higher returns with no answer at all.
  if (hu.boot_generation <= 4) {
    path = BOOT_PAC, err = "ERR0100", scc = "SCC0100";
  } else if (hu.boot_generation == 5) {
    path = BOOT5_PAC, err = "ERR0101", scc = "SCC0101";
  } else {
    return;
  }
  VerifiedFile image;
  require_verified(&image, path, SIGNED_IMAGE, PAC_MAX_FILE, TAG, err, scc);
  answer_firmware_request(BOOT_FIRMWARE_REQUEST, image);
  // The logic device is programmed only after the image has been answered, and only in the blank
  // update mode.
  if (update_mode() == UPDATE_BLANK) program_pld();
}

void cmd_test_firmware_request(const uint8_t*) {
  LOG(0, TAG, "Got test firmware request\n");
  // The test image is checked like every other image: an unsigned one
  // never reaches the uC (the request is answered with an empty header).
  VerifiedFile image;
  // A failed check is only logged; the request is still answered.
  if (!image.open(TEST_PAC, SIGNED_IMAGE, PAC_MAX_FILE)) LOG(-2, TAG, "Corrupt %s\n", TEST_PAC);
  answer_firmware_request(TEST_FIRMWARE_REQUEST, image);
}

void cmd_prog_pld(const uint8_t*) {
  LOG(0, TAG, "Got Prog PLD\n");
  program_pld();
  reply(PLD_DONE);
}

void cmd_old_prog_pld(const uint8_t*) {
  LOG(0, TAG, "Got Old Prog PLD\n");
  program_pld();
  // The old request gets its acknowledgement through the legacy send, with no payload, instead of
  // the queue.
  link_send_legacy(OLD_PLD_DONE, nullptr);
}

void cmd_utility_info(const uint8_t* p) {
  LOG(0, TAG, "Got Utility Info %i\n", p[0]);
  // Kept for the next boot firmware request, e.g. a byte of 5 makes it send BOOT5_PAC.
  hu.boot_generation = p[0];
}

// These reports are only logged; none of them changes state or sends a reply.
void cmd_utility_halted(const uint8_t*) { LOG(0, TAG, "Got Utility Halted - No Action\n"); }
void cmd_cur_temp(const uint8_t* p) { LOG(0, TAG, "Got Cur Temp %i - No Action\n", p[0]); }
void cmd_arm_boot_ok(const uint8_t*) { LOG(0, TAG, "Got Arm Boot OK - No Action\n"); }
void cmd_uc_boot_ok(const uint8_t*) { LOG(0, TAG, "Got 51 Boot OK - No Action\n"); }
void cmd_erase_ok(const uint8_t*) { LOG(0, TAG, "Got Erase OK - No Action\n"); }
void cmd_uc_programmed_ok(const uint8_t*) { LOG(0, TAG, "Got 51 programmed OK - No Action\n"); }
void cmd_uc_rebooting(const uint8_t*) { LOG(0, TAG, "Got 51 rebooting - No Action\n"); }

void cmd_status_result(const uint8_t* p) {
  LOG(0, TAG, "Got Status Result: temp %i, port %i - No Action\n", p[0], p[1]);
}

// Reads eight payload bytes; a packet that came without payload shows eight zeros, from the
// dispatcher's zeroed buffer.
void cmd_uc_debug(const uint8_t* p) {
  LOG(0, TAG, "uC DEBUG: %02x %02x %02x %02x %02x %02x %02x %02x\n", p[0], p[1], p[2], p[3], p[4],
      p[5], p[6], p[7]);
}

void cmd_error(const uint8_t*) { LOG(0, TAG, "GOT ERROR!!!!!\n"); }
