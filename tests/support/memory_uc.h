// ucd's serial line in memory, with a uC on the other side, for unit tests
// and fuzz targets that drive the link layer in-process. The uC reads the
// bytes ucd writes as a uC does, from the protocol and not from the link
// layer's state: each header is answered with HACK, each payload byte with
// BACK, a good checksum with PACK (a bad one with 0x31); while `legacy` is
// on, the legacy packets (0xfe, 0xfc) are echoed byte by byte. A uC that
// answers nothing (acknowledge off) only hands over the bytes a test puts
// in `from_uc`.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "ucd/link/link_port.h"

struct MemoryUc {
  std::deque<uint8_t> from_uc;   // bytes the uC sent, not read yet
  std::vector<uint8_t> written;  // every byte ucd wrote
  bool acknowledge = true;       // answer each byte at once
  bool legacy = false;           // the old ISP codes are on
  long waits = 0;                // how often ucd waited for a byte

  // Packets the uC took whole (type, then payload; no checksum), in order.
  std::vector<std::vector<uint8_t>> packets;
  // The payloads of the packets of one type.
  std::vector<std::vector<uint8_t>> payloads(int type) const;

  // The uC's side of one byte from ucd.
  void take(uint8_t b);

 private:
  enum class Rx { header, payload, checksum, legacy_payload };
  Rx rx_ = Rx::header;
  std::vector<uint8_t> packet_;
  int expect_ = 0;
  void answer(uint8_t b);
  void deliver(bool legacy);
};

// A port over the uC (the port holds a pointer to it).
LinkPort memory_port(MemoryUc* uc);

// Runs send and receive steps until nothing is queued and the uC has
// nothing more to say (at most `max_steps` of each); the link layer must
// have been started on a port of `uc`.
void drain_link(MemoryUc& uc, int max_steps = 2048);
