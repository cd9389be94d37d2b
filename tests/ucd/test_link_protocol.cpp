// The link protocol's state machine over an in-memory line: the queue rules,
// the wait for acknowledgement, and the receive buffer's bound.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <vector>

#include "ucd/link/link_protocol.h"
#include "ucd/link/packets.h"

namespace {

// The uC's side as a script: bytes it has sent, and what it does with each
// byte ucd writes.
struct MemoryLine {
  std::deque<uint8_t> from_uc;
  std::vector<uint8_t> written;
  std::function<void(uint8_t)> on_write;
  long waits = 0;
};
MemoryLine line;

LinkPort memory_port() {
  LinkPort p;
  p.pending = [](void*) { return static_cast<int>(line.from_uc.size()); };
  p.read = [](void*, uint8_t* buf, int max) {
    int n = 0;
    while (n < max && !line.from_uc.empty()) {
      buf[n++] = line.from_uc.front();
      line.from_uc.pop_front();
    }
    return n;
  };
  p.write_byte = [](void*, uint8_t b) {
    line.written.push_back(b);
    if (line.on_write) line.on_write(b);
  };
  p.wait_readable = [](void*, long) {
    ++line.waits;
    return line.from_uc.empty() ? 0 : 1;
  };
  return p;
}

class LinkProtocol : public ::testing::Test {
 protected:
  void SetUp() override {
    line = MemoryLine();
    link_init(memory_port(), LinkHooks{});
  }
  void send_all() {
    while (link_send_step()) {
    }
  }
};

std::vector<uint8_t> slot(int i) {
  const uint8_t* s = link_state.queue[i];
  return std::vector<uint8_t>(s, s + packet_payload_length(s[0], false) + 2);
}

TEST_F(LinkProtocol, EnqueueFramesWithTheChecksum) {
  ASSERT_EQ(1, link_enqueue(PONG, nullptr));
  EXPECT_EQ(std::vector<uint8_t>({0x70, 0x90}), slot(0));
  link_state.count = 0;
  const uint8_t atc[] = {0x00, 0x05, 0x00, 0x03};
  ASSERT_EQ(1, link_enqueue(ATC, atc));
  EXPECT_EQ(std::vector<uint8_t>({0x48, 0x00, 0x05, 0x00, 0x03, 0xb0}), slot(0));
  EXPECT_EQ(0, link_enqueue(0x99, nullptr));                // no header
  EXPECT_EQ(0, link_enqueue(OLD_FIRMWARE_DATA, atc));       // legacy writer only
}

TEST_F(LinkProtocol, WaitingPacketsAreReplacedButTextContinuationsAndTrackChangesStay) {
  uint8_t text[MAX_PAYLOAD] = {1, 0};
  link_enqueue(PONG, nullptr);
  link_send_step();  // PONG's header is out: it stays, and so does what follows
  link_enqueue(EOT, nullptr);
  link_enqueue(EOD, nullptr);
  EXPECT_EQ(3, link_state.count);
  // PONG acknowledged: the next packet has not started.
  line.from_uc = {HACK};
  int type = 0;
  uint8_t payload[MAX_PAYLOAD];
  link_receive_step(&type, payload);
  link_send_step();
  line.from_uc = {PACK};
  link_receive_step(&type, payload);
  ASSERT_EQ(0, link_state.send_position);
  ASSERT_EQ(2, link_state.count);
  text[1] = 1;  // a continuation queues behind them
  link_enqueue(TEXT, text);
  EXPECT_EQ(3, link_state.count);
  text[1] = 0;  // a new text replaces all that waits, but for the track changes
  link_enqueue(TEXT, text);
  EXPECT_EQ(3, link_state.count);
  EXPECT_EQ(EOT, link_state.queue[0][0]);
  EXPECT_EQ(EOD, link_state.queue[1][0]);
  EXPECT_EQ(TEXT, link_state.queue[2][0]);
  link_state.count = 0;
  link_enqueue(TOTAL_DISCS, text);  // an answer replaces an answer
  link_enqueue(PONG, nullptr);
  EXPECT_EQ(1, link_state.count);
  EXPECT_EQ(PONG, link_state.queue[0][0]);
  link_state.count = 0;
  link_enqueue(TEXT, text);
  for (int i = 0; i < LINK_QUEUE_SLOTS - 1; ++i) {
    text[1] = static_cast<uint8_t>(i + 1);
    EXPECT_EQ(1, link_enqueue(TEXT, text));
  }
  text[1] = 99;
  EXPECT_EQ(0, link_enqueue(TEXT, text));  // full
}

TEST_F(LinkProtocol, FlushBufferReturnsOnPackOnAPacketOfTheUcAndWhenDropped) {
  // A uC that acknowledges every byte at once.
  const uint8_t block[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  line.on_write = [](uint8_t) {
    int sent = link_state.send_position;
    int length = packet_payload_length(link_state.queue[0][0], false);
    line.from_uc.push_back(sent == 1 ? HACK : sent > length + 1 ? PACK : BACK);
  };
  link_enqueue(FIRMWARE_DATA, block);
  EXPECT_EQ(1, flush_buffer());
  EXPECT_EQ(11u, line.written.size());  // header, 9 bytes, checksum, each once
  EXPECT_EQ(0, link_state.count);

  // The uC sends a packet of its own instead of acknowledging the header.
  line = MemoryLine();
  line.on_write = [](uint8_t) {
    if (line.written.size() == 1) line.from_uc = {QUERY_TOTAL_DISCS, 0xdf};
  };
  link_enqueue(FIRMWARE_DATA, block);
  EXPECT_EQ(0, flush_buffer());

  // A uC that never answers: the header goes out 7 times, then the wait ends.
  line = MemoryLine();
  link_enqueue(FIRMWARE_DATA, block);
  EXPECT_EQ(0, flush_buffer());
  EXPECT_EQ(std::vector<uint8_t>(7, FIRMWARE_DATA), line.written);
  EXPECT_LE(line.waits, 8);
}

TEST_F(LinkProtocol, ReceiveTakesNoMoreThanTheBufferHolds) {
  // 600 bytes of a packet that never ends (a payload of PLAY is 6 bytes, so
  // the rest are headers and resyncs): the buffer never overflows.
  for (int i = 0; i < 600; ++i) line.from_uc.push_back(PLAY);
  int type = 0;
  uint8_t payload[MAX_PAYLOAD];
  while (!line.from_uc.empty()) {
    link_receive_step(&type, payload);
    ASSERT_LE(link_state.fill, LINK_RECEIVE_SIZE);
  }
}

TEST_F(LinkProtocol, WrongAcknowledgementsRestartThePacketThenDropIt) {
  link_enqueue(PONG, nullptr);
  int type = 0;
  uint8_t payload[MAX_PAYLOAD];
  for (int i = 0; i < LINK_MAX_RETRIES; ++i) {
    ASSERT_EQ(1, link_send_step());
    EXPECT_EQ(PONG, line.written.back());  // always from the header
    line.from_uc = {RESYNC};
    link_receive_step(&type, payload);
  }
  EXPECT_EQ(0, link_state.count);
  EXPECT_EQ(0, link_send_step());
}

}  // namespace
