/*
 * Routes each packet from the uC to its handler by type byte. The row table is the one list of
 * type and handler pairs; on first use it is spread into a 256-entry array indexed by type, so
 * each lookup is one index. processpack covers unknown types and null payloads, and
 * dispatch_table_ok checks the rows against the link's packet types.
 */
#include "ucd/headunit/dispatch.h"

#include <cstddef>

#include "common/log.h"
#include "ucd/headunit/commands.h"
#include "ucd/packets/packet_types.h"

namespace {

using Handler = void (*)(const uint8_t* payload);

struct Row {
  int type;
  Handler handler;
};

// Old and new packet types can share one handler, e.g. OLD_UTILITY_INFO and UTILITY_INFO.
const Row handlers[] = {
    {SESSION, cmd_session},
    {REQ_SETTINGS, cmd_req_settings},
    {SETTINGS, cmd_settings},
    {UC_ID, cmd_uc_id},
    {QUERY_TOTAL_TRACKS, cmd_query_total_tracks},
    {QUERY_TOTAL_DISCS, cmd_query_total_discs},
    {REQ_TRACK_LENGTH, cmd_req_track_length},
    {PLAY, cmd_play},
    {STOP, cmd_stop},
    {REPEAT_TRACK, cmd_repeat_track},
    {REPEAT_DISC, cmd_repeat_disc},
    {REPEAT_OFF, cmd_repeat_off},
    {BEGIN_SEEK, cmd_begin_seek},
    {END_SEEK, cmd_end_seek},
    {AUDIO_ID, cmd_audio_id},
    {RANDOM_ON, cmd_random_on},
    {MAG_RANDOM_ON, cmd_mag_random_on},
    {RANDOM_PRESS, cmd_random_press},
    {MAG_RANDOM_PRESS, cmd_mag_random_press},
    {RANDOM_FORWARD, cmd_random_forward},
    {RANDOM_REVERSE, cmd_random_reverse},
    {RANDOM_OFF, cmd_random_off},
    {DIRECT_TRACK_TEXT, cmd_direct_track_text},
    {DIRECT_DISC_TEXT, cmd_direct_disc_text},
    {UTILITY_INFO, cmd_utility_info},
    {OLD_UTILITY_INFO, cmd_utility_info},
    {UTILITY_HALTED, cmd_utility_halted},
    {OLD_UTILITY_HALTED, cmd_utility_halted},
    {CUR_TEMP, cmd_cur_temp},
    {STANDBY, cmd_standby},
    {SHUTDOWN, cmd_shutdown},
    {HDD_WAKEUP, cmd_hdd_wakeup},
    {PING, cmd_ping},
    {PLAY_LOOPFILE, cmd_play_loopfile},
    {ARM_BOOT_OK, cmd_arm_boot_ok},
    {UC_BOOT_OK, cmd_uc_boot_ok},
    {ERASE_OK, cmd_erase_ok},
    {UC_PROGRAMMED_OK, cmd_uc_programmed_ok},
    {UC_REBOOTING, cmd_uc_rebooting},
    {STATUS_RESULT, cmd_status_result},
    {FIRMWARE_REQUEST, cmd_firmware_request},
    {OLD_FIRMWARE_REQUEST, cmd_old_firmware_request},
    {BOOT_FIRMWARE_REQUEST, cmd_boot_firmware_request},
    {OLD_BOOT_FIRMWARE_REQUEST, cmd_boot_firmware_request},
    {TEST_FIRMWARE_REQUEST, cmd_test_firmware_request},
    {PROG_PLD, cmd_prog_pld},
    {OLD_PROG_PLD, cmd_old_prog_pld},
    {SYNC_REQUEST, cmd_sync_request},
    {PLAY_MODE, cmd_play_mode},
    {ENTER_FEATURE, cmd_enter_feature},
    {MENU_SELECT, cmd_menu_select},
    {MENU_DESCEND, cmd_menu_descend},
    {MENU_ASCEND, cmd_menu_ascend},
    {REBOOT_UC, cmd_reboot_uc},
    {UC_DEBUG, cmd_uc_debug},
    {PACKET_ERROR, cmd_error},
};

// By type byte, filled from the rows on first use.
struct Index {
  // Zero-initialised, so a type without a row reads as null and is logged as unhandled.
  Handler by_type[256] = {};
  Index() {
    // On a duplicate type the later row wins; dispatch_table_ok rejects duplicates and types
    // outside 0 to 255.
    for (const Row& r : handlers) by_type[r.type] = r.handler;
  }
};

const Index& handler_index() {
  // Built once, on the first call, as a function-local static.
  static const Index i;
  return i;
}

}  // namespace

int processpack(int type, const uint8_t* payload) {
  // Types outside 0 to 255 count as unknown without touching the array.
  Handler h = (type >= 0 && type <= 0xff) ? handler_index().by_type[type] : nullptr;
  if (!h) {
    LOG(0, "processpack", "Unhandled Packet Type %02x\n", type);
    return 1;
  }
  // A null payload becomes a zeroed buffer of the longest payload, so handlers reading fixed
  // offsets, such as the eight bytes of UC_DEBUG, read zeros.
  static const uint8_t none[MAX_PAYLOAD] = {};
  h(payload ? payload : none);
  return 1;
}

bool dispatch_table_ok() {
  bool seen[256] = {};
  for (const Row& r : handlers) {
    if (r.type < 0 || r.type > 0xff || !r.handler || seen[r.type]) return false;
    // A row is also rejected when the link gives a negative payload length for its type.
    if (packet_payload_length(r.type, true) < 0) return false;
    seen[r.type] = true;
  }
  return true;
}
