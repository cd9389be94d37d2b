/*
 * Sends a text to the head unit as TEXT packets, each carrying the kind, the chunk index and up to
 * TEXT_CHUNK bytes of the text, zero-padded.
 */
#include "ucd/headunit/display_text.h"

#include <cstdint>
#include <cstring>

#include "common/log.h"
#include "ucd/link/link_protocol.h"
#include "ucd/packets/packet_types.h"

int write_text(const char* text, int kind) {
  if (!text) text = "";
  LOG(3, "write_text", "Write %s\n", text);
  size_t length = strlen(text);
  // One chunk more than the full chunks: an empty text sends one empty packet, and a text of
  // exactly two chunks sends a third, empty one.
  size_t chunks = length / TEXT_CHUNK + 1;
  for (size_t index = 0; index < chunks; ++index) {
    uint8_t payload[MAX_PAYLOAD];
    memset(payload, 0, sizeof payload);
    payload[0] = static_cast<uint8_t>(kind);
    payload[1] = static_cast<uint8_t>(index);
    size_t offset = index * TEXT_CHUNK;
    size_t n = length - offset < TEXT_CHUNK ? length - offset : TEXT_CHUNK;
    memcpy(payload + 2, text + offset, n);
    if (debug_level >= 4) {
      char shown[TEXT_CHUNK + 1];
      memcpy(shown, payload + 2, TEXT_CHUNK);
      shown[TEXT_CHUNK] = '\0';
      log_print("write_text", "Writing text packet %s\n", shown);
    }
    link_enqueue(TEXT, payload);
  }
  return 1;
}
