/*
 * Turns a packet type and payload into one readable line, and maps a packet name or number back to
 * a type. format_packet names the type through packet_name, or in hex when it has no name, prints
 * a payload shorter than its known length as short hex, and otherwise decodes the fields of known
 * types into name=value pairs; other types show their raw bytes. packet_type_by_name tries every
 * type's name, ignoring case, before reading the text as a number.
 */
#include "tools/quilhu/packet_format.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include "ucd/packets/packet_fields.h"
#include "ucd/packets/packet_types.h"

namespace {

int pair(const std::vector<uint8_t>& p, size_t at) { return pair_value(p.data() + at); }
int disc_of(const std::vector<uint8_t>& p) { return read_place(p.data()).disc; }
int track_of(const std::vector<uint8_t>& p) { return read_place(p.data()).track; }

std::string hex_bytes(const std::vector<uint8_t>& p, size_t from = 0) {
  std::string s;
  char b[4];
  for (size_t i = from; i < p.size(); ++i) {
    // Two-digit hex separated by single spaces from index from: bytes 0x01 and 0xab give "01 ab".
    snprintf(b, sizeof b, "%s%02x", s.empty() ? "" : " ", p[i]);
    s += b;
  }
  return s;
}

std::string quoted(const std::vector<uint8_t>& p, size_t from) {
  std::string s = "\"";
  // Stops at the first zero byte; quotes and backslashes are escaped and control bytes and 0x7f
  // shown as \xNN, so the text stays on one printable line.
  for (size_t i = from; i < p.size() && p[i]; ++i) {
    uint8_t c = p[i];
    if (c == '"' || c == '\\') {
      s += '\\';
      s += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      char b[8];
      snprintf(b, sizeof b, "\\x%02x", c);
      s += b;
    } else {
      s += static_cast<char>(c);
    }
  }
  return s + "\"";
}

std::string fields(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string fields(const char* fmt, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  // vsnprintf cuts the result to 255 characters.
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

}  // namespace

std::string format_packet(int type, const std::vector<uint8_t>& p) {
  const char* name = packet_name(type);
  std::string out = name ? name : fields("0x%02x", type);
  int length = packet_payload_length(type, true);
  // The short check comes before the switch, whose cases read bytes at fixed offsets.
  if (length >= 0 && static_cast<int>(p.size()) < length) return out + " (short) " + hex_bytes(p);
  switch (type) {
    case ATC:
      return out + fields(" disc=%d track=%d", disc_of(p), track_of(p));
    case TOTAL_TRACKS:
      return out + fields(" count=%d disc=%d", pair(p, 0), pair(p, AT_DISC));
    case TOTAL_DISCS:
      return out + fields(" count=%d", pair(p, 0));
    case TRACK_LENGTH:
      return out + fields(" disc=%d track=%d time=%d:%02d", disc_of(p), track_of(p), p[AT_MINUTES],
                          p[AT_SECONDS]);
    case SYNC:
      return out + fields(" disc=%d track=%d time=%d:%02d flags=0x%02x browse=%d", disc_of(p),
                          track_of(p), p[AT_MINUTES], p[AT_SECONDS], p[AT_SYNC_FLAGS], p[AT_SYNC_BROWSE]);
    case TEXT:
      return out + fields(" kind=%d index=%d text=", p[0], p[1]) + quoted(p, 2);
    case MENU_ITEMS:
      return out + fields(" count=%d", p[0]);
    case ARM_STATUS:
      return out + fields(" version=0x%02x name=0x%02x%02x mode=%d modification=%d flags=0x%02x", p[0],
                          p[1], p[2], p[3], p[4], p[5]);
    case SETTINGS:
      return out + fields(" digits=0x%02x link=0x%02x", p[0], p[1]);
    case FIRMWARE_DATA:
    case OLD_FIRMWARE_DATA:
      // An empty payload prints kind -1 and no bytes.
      return out + fields(" kind=%d ", p.empty() ? -1 : p[0]) + hex_bytes(p, 1);
    case PLAY:
      return out + fields(" disc=%d track=%d time=%d:%02d", disc_of(p), track_of(p), p[AT_MINUTES],
                          p[AT_SECONDS]);
    case SESSION:
      return out + fields(" mode=%d run=0x%02x lot=%02x%02x", p[0], p[1], p[2], p[3]);
    case QUERY_TOTAL_TRACKS:
    case DIRECT_DISC_TEXT:
      return out + fields(" disc=%d", pair(p, 0));
    case REQ_TRACK_LENGTH:
    case DIRECT_TRACK_TEXT:
    case AUDIO_ID:
      return out + fields(" disc=%d track=%d", disc_of(p), track_of(p));
    default:
      return p.empty() ? out : out + " " + hex_bytes(p);
  }
}

int packet_type_by_name(const std::string& name) {
  for (int t = 0; t < 256; ++t) {
    const char* n = packet_name(t);
    if (n && strcasecmp(n, name.c_str()) == 0) return t;
  }
  char* end = nullptr;
  // Base 0 accepts 0x3f, 077 and 63; the empty check is needed because strtol leaves end on the
  // empty string's terminator.
  long v = strtol(name.c_str(), &end, 0);
  if (end && *end == '\0' && !name.empty() && v >= 0 && v <= 255) return static_cast<int>(v);
  return -1;
}
