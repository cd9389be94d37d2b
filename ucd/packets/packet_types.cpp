/*
 * Keeps a 256-entry table, indexed by type byte, that holds each type's payload length, old-ISP
 * flag and name, and answers every lookup from it. Lookups return -1 or null for values outside
 * 0..255 or bytes without a row. packet_payload_length also hides the old ISP codes unless the
 * caller admits them. packet_checksum computes the byte that makes type, payload and checksum sum
 * to zero in 8 bits.
 */
#include "ucd/packets/packet_types.h"

namespace {

// One table entry; length -1 with a null name marks a byte that is no header.
struct TypeInfo {
  int8_t length;      // -1: no header
  bool old_isp;       // a header only while the old ISP codes are on
  const char* name;
};

// Indexed by type byte; built once from the list below.
struct Table {
  TypeInfo info[256];
  // Every entry starts as no header, so any byte left out of the rows is rejected by the lookups.
  constexpr Table() : info() {
    for (TypeInfo& t : info) t = {-1, false, nullptr};
    struct Row {
      int type;
      int8_t length;
      bool old_isp;
      const char* name;
    };
    // Each type must lie in 0..255 because it indexes info directly, and a type listed twice keeps
    // its last row; no length may exceed MAX_PAYLOAD, which is TEXT's 14.
    const Row rows[] = {
        {ARM_STATUS, 6, false, "ARM_STATUS"},
        {SESSION, 4, false, "SESSION"},
        {REQ_SETTINGS, 0, false, "REQ_SETTINGS"},
        {SETTINGS, 4, false, "SETTINGS"},
        {UC_ID, 6, false, "UC_ID"},
        {QUERY_TOTAL_TRACKS, 2, false, "QUERY_TOTAL_TRACKS"},
        {QUERY_TOTAL_DISCS, 0, false, "QUERY_TOTAL_DISCS"},
        {REQ_TRACK_LENGTH, 4, false, "REQ_TRACK_LENGTH"},
        {PLAY, 6, false, "PLAY"},
        {STOP, 0, false, "STOP"},
        {REPEAT_TRACK, 0, false, "REPEAT_TRACK"},
        {REPEAT_DISC, 0, false, "REPEAT_DISC"},
        {REPEAT_OFF, 0, false, "REPEAT_OFF"},
        {BEGIN_SEEK, 1, false, "BEGIN_SEEK"},
        {END_SEEK, 0, false, "END_SEEK"},
        {AUDIO_ID, 4, false, "AUDIO_ID"},
        {RANDOM_ON, 5, false, "RANDOM_ON"},
        {MAG_RANDOM_ON, 5, false, "MAG_RANDOM_ON"},
        {RANDOM_PRESS, 1, false, "RANDOM_PRESS"},
        {MAG_RANDOM_PRESS, 1, false, "MAG_RANDOM_PRESS"},
        {RANDOM_FORWARD, 0, false, "RANDOM_FORWARD"},
        {RANDOM_REVERSE, 0, false, "RANDOM_REVERSE"},
        {RANDOM_OFF, 0, false, "RANDOM_OFF"},
        {ATC, 4, false, "ATC"},
        {TEXT, 14, false, "TEXT"},
        {DIRECT_TRACK_TEXT, 4, false, "DIRECT_TRACK_TEXT"},
        {DIRECT_DISC_TEXT, 2, false, "DIRECT_DISC_TEXT"},
        {STANDBY, 0, false, "STANDBY"},
        {SHUTDOWN, 0, false, "SHUTDOWN"},
        {HDD_WAKEUP, 0, false, "HDD_WAKEUP"},
        {PROG_PLD, 0, false, "PROG_PLD"},
        {PLAY_LOOPFILE, 0, false, "PLAY_LOOPFILE"},
        {SYNC_REQUEST, 0, false, "SYNC_REQUEST"},
        {PING, 0, false, "PING"},
        {REBOOT_UC, 0, false, "REBOOT_UC"},
        {PONG, 0, false, "PONG"},
        {UTILITY_INFO, 1, false, "UTILITY_INFO"},
        {UTILITY_HALTED, 0, false, "UTILITY_HALTED"},
        {CUR_TEMP, 1, false, "CUR_TEMP"},
        {PLD_DONE, 0, false, "PLD_DONE"},
        {SHUTDOWN_ACK, 0, false, "SHUTDOWN_ACK"},
        {STANDBY_ACK, 0, false, "STANDBY_ACK"},
        {HDD_WAKEUP_ACK, 0, false, "HDD_WAKEUP_ACK"},
        {UC_REBOOTING, 0, false, "UC_REBOOTING"},
        {EOT, 0, false, "EOT"},
        {EOD, 0, false, "EOD"},
        {SYNC, 8, false, "SYNC"},
        {TOTAL_TRACKS, 4, false, "TOTAL_TRACKS"},
        {TOTAL_DISCS, 2, false, "TOTAL_DISCS"},
        {TRACK_LENGTH, 6, false, "TRACK_LENGTH"},
        {AUDIO_ID_DONE, 0, false, "AUDIO_ID_DONE"},
        {PLAY_MODE, 1, false, "PLAY_MODE"},
        {ENTER_FEATURE, 0, false, "ENTER_FEATURE"},
        {MENU_ITEMS, 1, false, "MENU_ITEMS"},
        {MENU_SELECT, 1, false, "MENU_SELECT"},
        {MENU_DESCEND, 1, false, "MENU_DESCEND"},
        {MENU_ASCEND, 1, false, "MENU_ASCEND"},
        {FIRMWARE_REQUEST, 0, false, "FIRMWARE_REQUEST"},
        {BOOT_FIRMWARE_REQUEST, 0, false, "BOOT_FIRMWARE_REQUEST"},
        {TEST_FIRMWARE_REQUEST, 0, false, "TEST_FIRMWARE_REQUEST"},
        {FIRMWARE_DATA, 9, false, "FIRMWARE_DATA"},
        {ARM_BOOT_OK, 0, false, "ARM_BOOT_OK"},
        {UC_BOOT_OK, 0, false, "UC_BOOT_OK"},
        {ERASE_OK, 0, false, "ERASE_OK"},
        {UC_PROGRAMMED_OK, 0, false, "UC_PROGRAMMED_OK"},
        {RESERVED_B4, 0, false, "RESERVED_B4"},
        {STATUS_RESULT, 2, false, "STATUS_RESULT"},
        {RESERVED_B6, 0, false, "RESERVED_B6"},
        {UC_DEBUG, 8, false, "UC_DEBUG"},
        {PACKET_ERROR, 0, false, "ERROR"},
        {OLD_UTILITY_INFO, 1, true, "OLD_UTILITY_INFO"},
        {OLD_UTILITY_HALTED, 0, true, "OLD_UTILITY_HALTED"},
        {OLD_FIRMWARE_REQUEST, 0, true, "OLD_FIRMWARE_REQUEST"},
        {OLD_BOOT_FIRMWARE_REQUEST, 0, true, "OLD_BOOT_FIRMWARE_REQUEST"},
        {OLD_PROG_PLD, 0, true, "OLD_PROG_PLD"},
        {OLD_PLD_DONE, 0, true, "OLD_PLD_DONE"},
        {OLD_FIRMWARE_DATA, 9, true, "OLD_FIRMWARE_DATA"},
    };
    for (const Row& r : rows) info[r.type] = {r.length, r.old_isp, r.name};
  }
};

// Being constexpr, the table is constant-initialized, so no lookup can see it half built, even one
// made during another file's static initialization.
constexpr Table table;

}  // namespace

// Example: OLD_FIRMWARE_DATA (0xfe) gives 9 when old_isp is true and -1 when it is false; PLAY
// gives 6 either way; 0x31 has no row and gives -1.
int packet_payload_length(int type, bool old_isp) {
  if (type < 0 || type > 0xff) return -1;
  const TypeInfo& t = table.info[type];
  if (t.old_isp && !old_isp) return -1;
  return t.length;
}

// Reads only the flag, so an old code counts here even when packet_payload_length would reject it.
bool is_old_isp_code(int type) {
  return type >= 0 && type <= 0xff && table.info[type].old_isp;
}

// None of these six bytes has a table row, so none can also be taken for a header.
bool is_ack_like(uint8_t b) {
  return b == HACK || b == BACK || b == PACK || b == RESYNC || b == BNACK || b == CSUM_NACK;
}

// The sum runs in unsigned and is negated, so type, payload and checksum add to 0 modulo 256.
// Example: PING (0x66) with no payload sums to 0x66, giving 0x9a, and 0x66 + 0x9a = 0x100. With
// length 0 the payload pointer is never read.
uint8_t packet_checksum(int type, const uint8_t* payload, int length) {
  unsigned sum = static_cast<unsigned>(type);
  for (int i = 0; i < length; ++i) sum += payload[i];
  return static_cast<uint8_t>(0u - sum);
}

// Old ISP codes get their names whatever the flag says; PACKET_ERROR is named "ERROR".
const char* packet_name(int type) {
  if (type < 0 || type > 0xff) return nullptr;
  return table.info[type].name;
}
