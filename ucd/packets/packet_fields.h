// Where the fields of a packet lie in its payload, and how numbers are
// written there. ucd, the head-unit simulator, the tests and the fuzz
// targets all read and write packets through these, so both ends of the
// line agree on one layout.
//
// A disc or track number (or a count) is a base-100 pair: two bytes, n / 100
// and n % 100. A packet that names a track carries the track's pair first,
// then the disc's (PLAY, ATC, SYNC, AUDIO_ID, REQ_TRACK_LENGTH,
// DIRECT_TRACK_TEXT, TRACK_LENGTH); PLAY, SYNC and TRACK_LENGTH go on with
// minutes and seconds, SYNC with its flags and the browse mode. RANDOM_ON
// and MAG_RANDOM_ON carry a byte before the place.
#pragma once

#include <cstdint>
#include <vector>

// Offsets in the payload.
constexpr int AT_TRACK = 0;
constexpr int AT_DISC = 2;
constexpr int AT_MINUTES = 4;
constexpr int AT_SECONDS = 5;
constexpr int AT_SYNC_FLAGS = 6;
constexpr int AT_SYNC_BROWSE = 7;
constexpr int AT_RANDOM_PLACE = 1;  // RANDOM_ON, MAG_RANDOM_ON

// A pair's value: high * 100 + low.
inline int pair_value(const uint8_t* p) { return p[0] * 100 + p[1]; }

// A count's value; -1 when a byte is above 99 (a count quild could not
// give goes out as 0, 0xff).
inline int count_value(const uint8_t* p) { return p[0] > 99 || p[1] > 99 ? -1 : pair_value(p); }

// Writes n as a pair. A number outside 0..9999 keeps the arithmetic of the
// division: -1 (a count quild could not give) is 0, 0xff.
inline void put_pair(uint8_t* p, int n) {
  p[0] = static_cast<uint8_t>(n / 100);
  p[1] = static_cast<uint8_t>(n % 100);
}

struct Place {
  int disc;
  int track;
};

// The track pair and the disc pair at `p`.
inline Place read_place(const uint8_t* p) { return {pair_value(p + 2), pair_value(p)}; }
inline void put_place(uint8_t* p, int disc, int track) {
  put_pair(p, track);
  put_pair(p + 2, disc);
}

// A time as a minutes byte and a seconds byte.
inline int read_time(const uint8_t* p) { return p[0] * 60 + p[1]; }
inline void put_time(uint8_t* p, int seconds) {
  p[0] = static_cast<uint8_t>(seconds / 60);
  p[1] = static_cast<uint8_t>(seconds % 60);
}

// Payloads and frames for the uC's side (the simulator, tests, benchmarks).
std::vector<uint8_t> place_payload(int disc, int track);
std::vector<uint8_t> play_payload(int disc, int track, int second = 0);
// A whole packet as it goes on the line: type, payload, checksum.
std::vector<uint8_t> packet_frame(int type, const std::vector<uint8_t>& payload = {});
