/*
 * Simulates the uC end of ucd's serial link. take() runs a small receive state machine over each
 * byte ucd writes, queuing acknowledgements in from_uc and collecting finished packets.
 * memory_port() wraps the object in LinkPort callbacks so that the link layer reads and writes it
 * directly.
 */
#include "tests/support/memory_uc.h"

#include "ucd/link/link_protocol.h"
#include "ucd/packets/packet_types.h"

std::vector<std::vector<uint8_t>> MemoryUc::payloads(int type) const {
  std::vector<std::vector<uint8_t>> out;
  for (const std::vector<uint8_t>& p : packets)
    if (!p.empty() && p[0] == type) out.emplace_back(p.begin() + 1, p.end());
  return out;
}

void MemoryUc::answer(uint8_t b) {
  if (acknowledge) from_uc.push_back(b);
}

void MemoryUc::deliver(bool legacy_packet) {
  // A framed packet leaves its checksum out; a legacy one has none.
  if (!legacy_packet) packet_.pop_back();
  packets.push_back(packet_);
  packet_.clear();
  rx_ = Rx::header;
}

void MemoryUc::take(uint8_t b) {
  written.push_back(b);
  switch (rx_) {
    case Rx::header: {
      // Legacy packets are recognized only at a packet boundary, and their bytes are echoed rather
      // than acknowledged.
      if (legacy && (b == OLD_FIRMWARE_DATA || b == OLD_PLD_DONE)) {
        packet_.assign(1, b);
        answer(b);
        if (b == OLD_PLD_DONE) {
          deliver(true);
        } else {
          rx_ = Rx::legacy_payload;
          expect_ = -1;  // known from the first payload byte
        }
        return;
      }
      int length = packet_payload_length(b, false);
      if (length < 0) return;  // a control byte of ucd's (PACK, 0x31, 0x53)
      packet_.assign(1, b);
      expect_ = length;
      // A type with no payload goes straight to waiting for its checksum.
      rx_ = length > 0 ? Rx::payload : Rx::checksum;
      answer(HACK);
      return;
    }
    case Rx::payload:
      packet_.push_back(b);
      if (--expect_ == 0) rx_ = Rx::checksum;
      answer(BACK);
      return;
    case Rx::checksum: {
      packet_.push_back(b);
      unsigned sum = 0;
      for (uint8_t x : packet_) sum += x;
      // Type, payload and checksum must sum to 0 modulo 256; type 0x10 with payload 0x05 needs
      // checksum 0xeb. A bad packet is discarded, and the next byte is read as a header.
      if ((sum & 0xff) != 0) {
        answer(CSUM_NACK);
        packet_.clear();
        rx_ = Rx::header;
        return;
      }
      answer(PACK);
      deliver(false);
      return;
    }
    case Rx::legacy_payload:
      packet_.push_back(b);
      // The first payload byte sets the length. A 2 means three payload bytes in all, counting
      // itself, after which the packet is delivered.
      if (expect_ < 0) expect_ = b == 1 ? 1 : b == 2 ? 3 : 9;
      answer(b);
      if (static_cast<int>(packet_.size()) - 1 >= expect_) deliver(true);
      return;
  }
}

LinkPort memory_port(MemoryUc* uc) {
  LinkPort p;
  p.ctx = uc;
  p.pending = [](void* ctx) { return static_cast<int>(static_cast<MemoryUc*>(ctx)->from_uc.size()); };
  p.read = [](void* ctx, uint8_t* buf, int max) {
    MemoryUc* u = static_cast<MemoryUc*>(ctx);
    int n = 0;
    while (n < max && !u->from_uc.empty()) {
      buf[n++] = u->from_uc.front();
      u->from_uc.pop_front();
    }
    return n;
  };
  p.write_byte = [](void* ctx, uint8_t b) { static_cast<MemoryUc*>(ctx)->take(b); };
  // Answers at once without sleeping, ignoring the timeout, so tests never block; `waits` counts
  // how often the link layer asked.
  p.wait_readable = [](void* ctx, long) {
    MemoryUc* u = static_cast<MemoryUc*>(ctx);
    ++u->waits;
    return u->from_uc.empty() ? 0 : 1;
  };
  return p;
}

void drain_link(MemoryUc& uc, int max_steps) {
  // Stops once nothing is queued and the uC has nothing pending, or after max_steps turns. Each
  // turn runs one send step, then receive steps until one reports nothing.
  for (int i = 0; i < max_steps && (link_status().queued > 0 || !uc.from_uc.empty()); ++i) {
    link_send_step();
    LinkPacket packet;
    while (link_receive_step(&packet) != LinkEvent::nothing) {
    }
  }
}
