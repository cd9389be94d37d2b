/*
 * Builds payloads and whole wire frames for the uC's side from the field helpers, finishing each
 * frame with packet_checksum.
 */
#include "ucd/packets/packet_fields.h"

#include "ucd/packets/packet_types.h"

std::vector<uint8_t> place_payload(int disc, int track) {
  std::vector<uint8_t> p(4);
  put_place(p.data(), disc, track);
  return p;
}

// Example: disc 3, track 12, second 75 gives 0, 12, 0, 3, 1, 15.
std::vector<uint8_t> play_payload(int disc, int track, int second) {
  std::vector<uint8_t> p(6);
  put_place(p.data(), disc, track);
  put_time(p.data() + AT_MINUTES, second);
  return p;
}

std::vector<uint8_t> packet_frame(int type, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> f;
  f.reserve(payload.size() + 2);
  f.push_back(static_cast<uint8_t>(type));
  f.insert(f.end(), payload.begin(), payload.end());
  f.push_back(packet_checksum(type, payload.data(), static_cast<int>(payload.size())));
  return f;
}
