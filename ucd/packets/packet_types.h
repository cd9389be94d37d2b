// The packet vocabulary of the serial link: every type byte that can start a
// packet, the payload length it implies, and a name for logs and tools.
//
// A packet on the wire is its type byte, exactly as many payload bytes as the
// type implies, and a checksum byte that makes the 8-bit sum of all of them
// zero. A byte is a header only if this table lists it; the seven old ISP
// codes are headers only while the uC has announced them.
#pragma once

#include <cstdint>

enum PacketType : int {
  ARM_STATUS = 0x10,
  SESSION = 0x11,
  REQ_SETTINGS = 0x12,
  SETTINGS = 0x13,
  UC_ID = 0x14,
  QUERY_TOTAL_TRACKS = 0x20,
  QUERY_TOTAL_DISCS = 0x21,
  REQ_TRACK_LENGTH = 0x22,
  PLAY = 0x30,
  STOP = 0x32,
  REPEAT_TRACK = 0x33,
  REPEAT_DISC = 0x34,
  REPEAT_OFF = 0x35,
  BEGIN_SEEK = 0x36,
  END_SEEK = 0x37,
  AUDIO_ID = 0x38,
  RANDOM_ON = 0x40,
  MAG_RANDOM_ON = 0x41,
  RANDOM_PRESS = 0x43,
  MAG_RANDOM_PRESS = 0x44,
  RANDOM_FORWARD = 0x45,
  RANDOM_REVERSE = 0x46,
  RANDOM_OFF = 0x47,
  ATC = 0x48,
  TEXT = 0x50,
  DIRECT_TRACK_TEXT = 0x56,
  DIRECT_DISC_TEXT = 0x57,
  STANDBY = 0x60,
  SHUTDOWN = 0x61,
  HDD_WAKEUP = 0x62,
  PROG_PLD = 0x63,
  PLAY_LOOPFILE = 0x64,
  SYNC_REQUEST = 0x65,
  PING = 0x66,
  REBOOT_UC = 0x67,
  PONG = 0x70,
  UTILITY_INFO = 0x71,
  UTILITY_HALTED = 0x72,
  CUR_TEMP = 0x73,
  PLD_DONE = 0x74,
  SHUTDOWN_ACK = 0x75,
  STANDBY_ACK = 0x76,
  HDD_WAKEUP_ACK = 0x77,
  UC_REBOOTING = 0x78,
  EOT = 0x79,
  EOD = 0x7a,
  SYNC = 0x7b,
  TOTAL_TRACKS = 0x7c,
  TOTAL_DISCS = 0x7d,
  TRACK_LENGTH = 0x7e,
  AUDIO_ID_DONE = 0x7f,
  PLAY_MODE = 0x90,
  ENTER_FEATURE = 0x91,
  MENU_ITEMS = 0x92,
  MENU_SELECT = 0x93,
  MENU_DESCEND = 0x94,
  MENU_ASCEND = 0x95,
  FIRMWARE_REQUEST = 0xa0,
  BOOT_FIRMWARE_REQUEST = 0xa1,
  TEST_FIRMWARE_REQUEST = 0xa2,
  FIRMWARE_DATA = 0xa3,
  ARM_BOOT_OK = 0xb0,
  UC_BOOT_OK = 0xb1,
  ERASE_OK = 0xb2,
  UC_PROGRAMMED_OK = 0xb3,
  RESERVED_B4 = 0xb4,
  STATUS_RESULT = 0xb5,
  RESERVED_B6 = 0xb6,
  OLD_UTILITY_INFO = 0xe0,
  OLD_UTILITY_HALTED = 0xe1,
  UC_DEBUG = 0xe2,
  OLD_FIRMWARE_REQUEST = 0xf3,
  OLD_BOOT_FIRMWARE_REQUEST = 0xf5,
  OLD_PROG_PLD = 0xfb,
  OLD_PLD_DONE = 0xfc,
  OLD_FIRMWARE_DATA = 0xfe,
  PACKET_ERROR = 0xff,
};

// Control bytes; none of them is a header.
constexpr uint8_t HACK = 0xac;   // header accepted
constexpr uint8_t BACK = 0xbd;   // payload byte accepted
constexpr uint8_t PACK = 0xce;   // whole packet accepted
constexpr uint8_t BNACK = 0x42;  // payload rejected: resend it from its first byte
constexpr uint8_t CSUM_NACK = 0x31;  // our answer to a packet with a bad checksum
constexpr uint8_t RESYNC = 0x53;     // our answer to a byte that cannot be a header

// The byte ucd writes at start-up to learn which protocol the uC speaks: a
// current uC answers RESYNC, an old one 0xbd or 0xdb.
constexpr uint8_t PROBE_BYTE = 0xf9;

// The largest payload of any type.
constexpr int MAX_PAYLOAD = 14;

// The payload length implied by a type byte, or -1 when the byte is no
// header. `old_isp` admits the old ISP codes.
int packet_payload_length(int type, bool old_isp);

// True for the seven old ISP codes (whatever the flag says).
bool is_old_isp_code(int type);

// True for the bytes that acknowledge or reject: HACK, BACK, PACK, 0x53,
// BNACK and 0x31.
bool is_ack_like(uint8_t b);

// The checksum byte for a type and its payload.
uint8_t packet_checksum(int type, const uint8_t* payload, int length);

// The packet's name ("PLAY"), or null for a type without one.
const char* packet_name(int type);
