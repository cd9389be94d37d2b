// The link protocol's state machine over an in-memory line: the queue rules,
// the wait for acknowledgement, collisions with the uC's own packets, the
// receive buffer's bound, and the legacy writer on the same port.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/memory_uc.h"
#include "ucd/link/link_protocol.h"
#include "ucd/packets/packet_fields.h"
#include "ucd/packets/packet_types.h"

namespace {

using Bytes = std::vector<uint8_t>;

int blocked = 0;
std::vector<int> acked;

class LinkProtocol : public ::testing::Test {
 protected:
  void SetUp() override { restart(false); }
  // A fresh link on a fresh line; the uC answers every byte or nothing.
  void restart(bool acknowledge) {
    blocked = 0;
    acked.clear();
    uc = MemoryUc();
    uc.acknowledge = acknowledge;
    LinkHooks hooks{};
    hooks.acknowledged = [](int type) { acked.push_back(type); };
    hooks.track_change_blocked = [] { ++blocked; };
    link_init(memory_port(&uc), hooks);
  }
  // The uC's bytes, then receive steps until the link has nothing more to
  // say: what each step found.
  std::vector<LinkEvent> feed(const Bytes& bytes, std::vector<LinkPacket>* packets = nullptr) {
    uc.from_uc.insert(uc.from_uc.end(), bytes.begin(), bytes.end());
    std::vector<LinkEvent> out;
    for (;;) {
      LinkPacket p;
      LinkEvent e = link_receive_step(&p);
      if (e == LinkEvent::nothing) return out;
      out.push_back(e);
      if (e == LinkEvent::packet && packets) packets->push_back(p);
    }
  }
  Bytes frame(int i) {
    uint8_t out[LINK_SLOT_SIZE];
    int n = link_queued_frame(i, out);
    return Bytes(out, out + n);
  }
  std::vector<int> queued_types() {
    std::vector<int> out;
    for (int i = 0; i < link_status().queued; ++i) out.push_back(frame(i)[0]);
    return out;
  }
  MemoryUc uc;
};

TEST_F(LinkProtocol, EnqueueFramesWithTheChecksum) {
  ASSERT_EQ(1, link_enqueue(PONG, nullptr));
  EXPECT_EQ(Bytes({0x70, 0x90}), frame(0));
  const uint8_t atc[] = {0x00, 0x05, 0x00, 0x03};
  ASSERT_EQ(1, link_enqueue(ATC, atc));  // PONG waits unsent: replaced
  EXPECT_EQ(Bytes({0x48, 0x00, 0x05, 0x00, 0x03, 0xb0}), frame(0));
  EXPECT_EQ(0, link_enqueue(0x99, nullptr));           // no header
  EXPECT_EQ(0, link_enqueue(OLD_FIRMWARE_DATA, atc));  // legacy writer only
  EXPECT_EQ(1, link_status().queued);
}

TEST_F(LinkProtocol, WaitingPacketsAreReplacedButTextContinuationsAndTrackChangesStay) {
  uint8_t text[MAX_PAYLOAD] = {1, 0};
  link_enqueue(PONG, nullptr);
  link_send_step();  // PONG's header is out: it stays, and so does what follows
  link_enqueue(EOT, nullptr);
  link_enqueue(EOD, nullptr);
  EXPECT_EQ(std::vector<int>({PONG, EOT, EOD}), queued_types());
  // PONG acknowledged: the next packet has not started.
  feed({HACK});
  link_send_step();
  EXPECT_EQ(std::vector<LinkEvent>{LinkEvent::acknowledged}, feed({PACK}));
  ASSERT_EQ(0, link_status().send_position);
  text[1] = 1;  // a continuation queues behind them
  link_enqueue(TEXT, text);
  EXPECT_EQ(std::vector<int>({EOT, EOD, TEXT}), queued_types());
  text[1] = 0;  // a new text replaces all that waits, but for the track changes
  link_enqueue(TEXT, text);
  EXPECT_EQ(std::vector<int>({EOT, EOD, TEXT}), queued_types());
  link_enqueue(-1, nullptr);  // only discards
  EXPECT_EQ(std::vector<int>({EOT, EOD}), queued_types());
  for (int i = 2; i < LINK_QUEUE_SLOTS; ++i) {
    text[1] = static_cast<uint8_t>(i);
    EXPECT_EQ(1, link_enqueue(TEXT, text));
  }
  text[1] = 99;
  EXPECT_EQ(0, link_enqueue(TEXT, text));  // full
}

// Whole packets and acknowledgements come out of the receive step as what
// they are, one at a time, however the bytes were split.
TEST_F(LinkProtocol, AReceiveStepTellsAPacketAndAnAcknowledgementApart) {
  link_enqueue(PONG, nullptr);
  link_send_step();
  feed({HACK});
  link_send_step();  // the checksum
  std::vector<LinkPacket> packets;
  // Our PACK and a PLAY of the uC's in one read.
  Bytes bytes = {PACK};
  for (uint8_t b : packet_frame(PLAY, play_payload(3, 5, 62))) bytes.push_back(b);
  EXPECT_EQ(std::vector<LinkEvent>({LinkEvent::acknowledged, LinkEvent::packet}), feed(bytes, &packets));
  ASSERT_EQ(1u, packets.size());
  EXPECT_EQ(PLAY, packets[0].type);
  EXPECT_EQ(Bytes({0, 5, 0, 3, 1, 2}), Bytes(packets[0].payload, packets[0].payload + 6));
  EXPECT_EQ(std::vector<int>{PONG}, acked);
  EXPECT_EQ(PACK, uc.written.back());  // the uC's packet acknowledged
  // A packet a byte at a time: nothing until its checksum.
  packets.clear();
  Bytes query = packet_frame(QUERY_TOTAL_TRACKS, {0, 7});
  for (size_t i = 0; i < query.size(); ++i)
    EXPECT_EQ(i + 1 == query.size() ? 1u : 0u, feed({query[i]}, &packets).size()) << "byte " << i;
  ASSERT_EQ(1u, packets.size());
  EXPECT_EQ(QUERY_TOTAL_TRACKS, packets[0].type);
}

// The uC starts a packet of its own while one of ours is under way: the
// uC's is taken, ours dropped, and a track change among the dropped ones
// reported (the daemon tells the position again afterwards).
TEST_F(LinkProtocol, ACollisionDropsOurQueueAndTakesTheUcsPacket) {
  struct Case {
    const char* what;
    std::vector<int> queued;  // our packets, the head first
    Bytes answered;           // the uC's answers before, each followed by our next byte
    Bytes with_packet;        // bytes of the uC's that come in one read with its packet
    int blocked;              // reports of a track change lost
  } cases[] = {
      {"a header instead of HACK", {ATC, EOT}, {}, {}, 1},
      {"a header right behind HACK, between two of our bytes", {ATC, EOT}, {}, {HACK}, 1},
      {"a header instead of BACK", {TEXT, EOT}, {HACK}, {}, 1},
      {"no track change among the dropped", {PONG}, {}, {HACK}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restart(false);
    uint8_t payload[MAX_PAYLOAD] = {0, 5, 0, 3};
    for (int type : c.queued) link_enqueue(type, payload);
    link_send_step();
    for (uint8_t b : c.answered) {
      feed({b});
      link_send_step();
    }
    Bytes bytes = c.with_packet;
    for (uint8_t b : packet_frame(PING)) bytes.push_back(b);
    std::vector<LinkPacket> packets;
    EXPECT_EQ(std::vector<LinkEvent>{LinkEvent::packet}, feed(bytes, &packets));
    ASSERT_EQ(1u, packets.size());
    EXPECT_EQ(PING, packets[0].type);
    EXPECT_EQ(PACK, uc.written.back());
    EXPECT_EQ(0, link_status().queued) << "our queue is dropped";
    EXPECT_EQ(c.blocked, blocked);
    EXPECT_TRUE(acked.empty());
    // The line is ours again: the next packet goes out from its header.
    link_enqueue(PONG, nullptr);
    ASSERT_EQ(1, link_send_step());
    EXPECT_EQ(PONG, uc.written.back());
  }
}

// Wrong acknowledgements (and BNACK) restart the packet; the sixth failure
// drops it, and the next packet starts from its header.
TEST_F(LinkProtocol, WrongAcknowledgementsRestartThePacketThenDropIt) {
  struct Case {
    const char* what;
    Bytes first;     // answers that take the packet to the failing byte
    Bytes again;     // answers after each restart, back to it
    uint8_t wrong;   // the answer that fails it
    uint8_t failed;  // the byte that fails each time
  } cases[] = {
      {"RESYNC for the header", {}, {}, RESYNC, TOTAL_DISCS},
      {"BNACK for a payload byte", {HACK}, {}, BNACK, 0x00},
      {"PACK for a payload byte", {HACK}, {HACK}, PACK, 0x00},
  };
  const uint8_t count[2] = {0, 4};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restart(false);
    link_enqueue(TOTAL_DISCS, count);
    link_send_step();
    for (uint8_t b : c.first) {
      feed({b});
      link_send_step();
    }
    for (int i = 0; i < LINK_MAX_RETRIES; ++i) {
      EXPECT_EQ(c.failed, uc.written.back()) << "attempt " << i;
      feed({c.wrong});
      if (i + 1 == LINK_MAX_RETRIES) break;
      ASSERT_EQ(1, link_send_step());
      for (uint8_t b : c.again) {
        feed({b});
        link_send_step();
      }
    }
    EXPECT_EQ(0, link_status().queued);
    EXPECT_EQ(0, link_send_step());
    link_enqueue(PONG, nullptr);
    ASSERT_EQ(1, link_send_step());
    EXPECT_EQ(PONG, uc.written.back()) << "the next packet starts with its header";
  }
}

TEST_F(LinkProtocol, SendAloneWaitsForItsOwnAcknowledgement) {
  const uint8_t block[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  restart(true);
  EXPECT_EQ(1, link_send_alone(FIRMWARE_DATA, block));
  EXPECT_EQ(11u, uc.written.size());  // header, 9 bytes, checksum, each once
  EXPECT_EQ(0, link_status().queued);

  // A track change waiting goes first, to its own acknowledgement.
  restart(true);
  link_enqueue(EOT, nullptr);
  EXPECT_EQ(1, link_send_alone(FIRMWARE_DATA, block));
  ASSERT_EQ(2u, uc.packets.size());
  EXPECT_EQ(EOT, uc.packets[0][0]);
  EXPECT_EQ(FIRMWARE_DATA, uc.packets[1][0]);
  EXPECT_EQ(std::vector<int>({EOT, FIRMWARE_DATA}), acked);

  // The uC sends a packet of its own instead of acknowledging the header:
  // the block is not taken (and the uC's packet not dispatched).
  restart(false);
  for (uint8_t b : packet_frame(QUERY_TOTAL_DISCS)) uc.from_uc.push_back(b);
  EXPECT_EQ(0, link_send_alone(FIRMWARE_DATA, block));
  EXPECT_EQ(PACK, uc.written.back());

  // A uC that never answers: the header goes out 7 times, then the wait ends.
  restart(false);
  EXPECT_EQ(0, link_send_alone(FIRMWARE_DATA, block));
  EXPECT_EQ(Bytes(7, FIRMWARE_DATA), uc.written);
  EXPECT_LE(uc.waits, 8);
}

TEST_F(LinkProtocol, ReceiveTakesNoMoreThanTheBufferHolds) {
  // 600 bytes of a packet that never ends (a payload of PLAY is 6 bytes, so
  // the rest are headers and resyncs): the buffer never overflows.
  for (int i = 0; i < 600; ++i) uc.from_uc.push_back(PLAY);
  LinkPacket p;
  while (!uc.from_uc.empty()) {
    link_receive_step(&p);
    ASSERT_LE(link_status().fill, LINK_RECEIVE_SIZE);
  }
}

// The legacy writer on the link's own port: the type byte until the uC
// answers, then each payload byte against its echo.
TEST_F(LinkProtocol, LegacyPacketsGoOutEchoedOnTheSamePort) {
  link_set_legacy_wait(1000);
  uc.acknowledge = true;
  uc.legacy = true;
  const uint8_t base[9] = {2, 0x08, 0x00};
  EXPECT_EQ(1, link_send_legacy(OLD_FIRMWARE_DATA, base));
  EXPECT_EQ(Bytes({OLD_FIRMWARE_DATA, 2, 0x08, 0x00}), uc.written);  // a base packet is 3 bytes
  EXPECT_EQ(1, link_send_legacy(OLD_PLD_DONE, nullptr));
  ASSERT_EQ(2u, uc.packets.size());
  EXPECT_EQ(Bytes{OLD_PLD_DONE}, uc.packets[1]);
  // A silent uC: the type byte 7 times, then the writer gives up.
  restart(false);
  link_set_legacy_wait(1000);
  EXPECT_EQ(0, link_send_legacy(OLD_PLD_DONE, nullptr));
  EXPECT_EQ(Bytes(7, OLD_PLD_DONE), uc.written);
}

}  // namespace
