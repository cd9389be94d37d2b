// What the ucd targets share: ucd's state as at start, its link over an
// in-memory line whose uC side either acknowledges every byte at once or
// only hands over the bytes an input gives, and a small fake quild that
// answers every request from a thread of its own.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

struct MemoryUc {
  std::deque<uint8_t> from_uc;   // bytes the uC sent, not read yet
  std::vector<uint8_t> written;  // every byte ucd wrote
  bool acknowledge = true;       // answer each byte as a uC at once
  // FIRMWARE_DATA payloads the uC took whole (after their PACK).
  std::vector<std::vector<uint8_t>> firmware;
};
extern MemoryUc uc;

// ucd as freshly started on the memory line (the old ISP codes as given),
// the settings cache flushed, the wait timer's signal handled, the command
// connection to the fake quild open.
void fuzz_ucd_restart(bool old_isp);

// The fake quild: 4 discs of 12 tracks, disc 3 track 5 playing at second
// 42, names with characters that must be made file-safe, odd tracks by an
// "Unknown Artist". Started on first use.
void fuzz_quild_start();

// The invariants of the link state that must hold between any two steps.
void fuzz_check_link();
