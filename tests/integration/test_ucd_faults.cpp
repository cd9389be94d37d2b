// Faults between the daemons and on the line: quild going away and coming
// back under a running ucd, garbage and flipped bits on the serial line
// while the head unit plays.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "tests/integration/ucd_rig.h"
#include "tests/support/fake_quild.h"
#include "tools/quilhu/packet_format.h"
#include "ucd/packets/packet_fields.h"
#include "ucd/packets/packet_types.h"

namespace {

using Clock = std::chrono::steady_clock;

size_t lines_in(const std::string& path) {
  std::istringstream in(read_file(path));
  size_t n = 0;
  for (std::string l; std::getline(in, l);) n += !l.empty();
  return n;
}

TEST(UcdReconnects, AQuildRestartedUnderUcdServesTheHeadUnitAgain) {
  UcdRig rig;
  for (int d = 1; d <= 2; ++d) {
    std::string file = "/dos/m/" + std::to_string(d) + ".mp3";
    rig.drive.write_track(file, 5);
    rig.drive.write_playlist(d, {file});
  }
  std::string sim_log = rig.drive.dir() + "/sim.log";
  ASSERT_TRUE(rig.start_quild({"QUIL_SIM_SPEED=1", "QUIL_SIM_LOG=" + sim_log}));
  ASSERT_TRUE(rig.start_ucd({}, {"DEBUG_LEVEL=0"}));
  ASSERT_TRUE(rig.link.send(PLAY, play_payload(1, 1)));
  ASSERT_TRUE(eventually([&] { return lines_in(sim_log) == 1; }));

  rig.quild->kill_now();
  // Without quild the head unit still gets answers (a disc that cannot be
  // checked is out of range).
  ASSERT_TRUE(rig.link.send(PLAY, play_payload(2, 1)));
  EXPECT_TRUE(rig.link.wait_for(PACKET_ERROR, 2000));

  ASSERT_TRUE(rig.start_quild({"QUIL_SIM_SPEED=1", "QUIL_SIM_LOG=" + sim_log}));
  // ucd tries again at most once a second; the deadline only ends a test
  // whose ucd never comes back.
  auto back = Clock::now();
  bool playing = false;
  while (!playing && Clock::now() - back < std::chrono::seconds(10)) {
    rig.link.send(PLAY, play_payload(2, 1));
    playing = eventually([&] { return lines_in(sim_log) >= 2; }, 300);
  }
  EXPECT_TRUE(playing) << rig.ucd_output();
  EXPECT_NE(std::string::npos, rig.ucd_output().find("Connected to media daemon again"));
}

TEST(UcdReconnects, TheNewQuildGetsTheHeadUnitsSession) {
  // A head unit without a display that stops at the end of a disc, in the
  // artist view; the second announces the old ISP codes, for which quild
  // swaps the channels.
  struct Case {
    std::vector<uint8_t> session;
    size_t swaps;
  } cases[] = {{{1, 0x01, 0x02, 0x00}, 0}, {{1, 0x01, 0x01, 0x00}, 1}};
  for (const Case& c : cases) {
    UcdRig rig;
    auto fake = std::make_unique<FakeQuild>();
    ASSERT_TRUE(rig.start_ucd());
    ASSERT_TRUE(rig.link.send(SESSION, c.session));
    ASSERT_TRUE(eventually([&] { return !fake->requests(MSG_DISABLE_TEXT).empty(); }));
    EXPECT_EQ(c.swaps, fake->requests(MSG_TOGGLE_SWAP_CHANNELS).size());
    fake.reset();  // quild goes away
    fake = std::make_unique<FakeQuild>();
    ASSERT_TRUE(eventually([&] { return !fake->requests(MSG_DISABLE_TEXT).empty(); }, 4000));
    EXPECT_EQ(1u, fake->requests(MSG_BROWSE_ARTISTS).size());
    EXPECT_EQ(1u, fake->requests(MSG_STOP_AT_DISC_END).size());
    EXPECT_TRUE(fake->requests(MSG_ANNOUNCE_ON).empty());
    EXPECT_EQ(c.swaps, fake->requests(MSG_TOGGLE_SWAP_CHANNELS).size()) << "the channels swapped again";
  }
}

}  // namespace

namespace {

// Counts the lines of ucd's log that contain `text`.
size_t count_in(const std::string& log, const std::string& text) {
  size_t n = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
  return n;
}

// A PING answered with a PONG, trying again (up to 3 times) when garbage
// left the line out of step.
bool ping(UcdRig& rig, int* retries) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (attempt) {
      ++*retries;
      rig.link.poll(150);
    }
    if (rig.link.send(PING, {}, 1000) && rig.link.wait_for(PONG, 1000)) return true;
  }
  return false;
}

TEST(UcdLineFaults, GarbageAndFlippedBitsWhileADiscPlays) {
  UcdRig rig;
  for (int d = 1; d <= 2; ++d)
    for (int t = 1; t <= 3; ++t) {
      std::string file = "/dos/m/" + std::to_string(d) + "-" + std::to_string(t) + ".mp3";
      rig.drive.write_track(file, 1);
    }
  rig.drive.write_playlist(1, {"/dos/m/1-1.mp3", "/dos/m/1-2.mp3", "/dos/m/1-3.mp3"});
  rig.drive.write_playlist(2, {"/dos/m/2-1.mp3", "/dos/m/2-2.mp3", "/dos/m/2-3.mp3"});
  ASSERT_TRUE(rig.start_quild({"QUIL_SIM_SPEED=10"}));
  ASSERT_TRUE(rig.start_ucd({}, {"DEBUG_LEVEL=0", "uC_TOLVANE_TIMEOUT=100000"}));
  ASSERT_TRUE(rig.link.send(PLAY, play_payload(1, 1)));

  unsigned seed = 12345;
  auto random = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  int pings = 0, retries = 0, flipped = 0;
  for (int round = 0; round < 60; ++round) {
    if (round % 3 == 0) {
      // Bytes that are no header and no acknowledgement.
      std::vector<uint8_t> junk;
      for (unsigned n = 1 + random() % 6; n > 0; --n) {
        uint8_t b = static_cast<uint8_t>(random());
        if (packet_payload_length(b, false) < 0 && !is_ack_like(b)) junk.push_back(b);
      }
      rig.link.send_raw(junk);
    } else if (round % 3 == 1) {
      // A packet of the uC's with one bit flipped: never taken as given.
      std::vector<uint8_t> frame = packet_frame(QUERY_TOTAL_TRACKS, {0, 1});
      frame[1 + random() % 3] ^= static_cast<uint8_t>(1u << (random() % 8));
      rig.link.send_raw(frame);
      ++flipped;
    }
    rig.link.poll(120);  // ucd's acknowledgement wait passes: it is in step again
    ASSERT_TRUE(ping(rig, &retries)) << "round " << round;
    ++pings;
  }
  EXPECT_TRUE(rig.ucd->running());
  std::string log = rig.ucd_output();
  // Every PING dispatched once, nothing the flipped bits made up.
  EXPECT_EQ(static_cast<size_t>(pings + retries), count_in(log, "Got PING"));
  EXPECT_EQ(0u, count_in(log, "Got Query total tracks"));
  EXPECT_EQ(0u, count_in(log, "Unhandled Packet Type"));
  printf("%d pings after garbage and %d flipped packets, %d tried again\n", pings, flipped, retries);
}

TEST(UcdLineFaults, AUcResetRepeatsSessionAndIdentity) {
  UcdRig rig;
  rig.drive.write_track("/dos/m/1.mp3", 600);
  rig.drive.write_playlist(1, {"/dos/m/1.mp3"});
  rig.drive.write_settings("fw.1234=radio\n[radio]\nforce_atc=on\n");
  ASSERT_TRUE(rig.start_quild({"QUIL_SIM_SPEED=1"}));
  ASSERT_TRUE(rig.start_ucd());
  for (int reset = 0; reset < 3; ++reset) {
    ASSERT_TRUE(rig.link.send(UC_ID, {0x12, 0x34, 1, 0, 1, 1}));
    UcPacket p;
    ASSERT_TRUE(rig.link.wait_for(SETTINGS, 2000, &p));
    EXPECT_EQ(std::vector<uint8_t>({0x01, 0x02, 0, 0}), p.payload);  // force ATC each time
    ASSERT_TRUE(rig.link.send(SESSION, {0, 0x11, 0x02, 0}));
    ASSERT_TRUE(rig.link.send(PLAY, play_payload(1, 1)));
    ASSERT_TRUE(rig.link.send(QUERY_TOTAL_DISCS, {}));
    ASSERT_TRUE(rig.link.wait_for(TOTAL_DISCS, 2000, &p));
    EXPECT_EQ(std::vector<uint8_t>({0, 1}), p.payload);
  }
  EXPECT_TRUE(rig.ucd->running());
}

TEST(UcdLineFaults, TheDrivesFilesRemovedUnderARunningUcd) {
  UcdRig rig(256);
  ASSERT_TRUE(rig.start_ucd({}, {"uC_CONTROLL_OFF=1"}));
  remove_tree(rig.drive.path("/dos"));
  // Every request is still answered. What was checked at start-up (the disk
  // tool, the firmware image) is held as the sealed copy that was checked:
  // the firmware image is still streamed whole, from that copy.
  struct Request {
    int type;
    std::vector<uint8_t> payload;
    int answer;
  } requests[] = {
      {PING, {}, PONG},
      {QUERY_TOTAL_DISCS, {}, TOTAL_DISCS},
      {ENTER_FEATURE, {}, MENU_ITEMS},
      {DIRECT_DISC_TEXT, {0, 1}, TEXT},
      {REQ_SETTINGS, {}, SETTINGS},
      {HDD_WAKEUP, {}, HDD_WAKEUP_ACK},
      {SYNC_REQUEST, {}, SYNC},
  };
  for (const Request& r : requests) {
    ASSERT_TRUE(rig.link.send(r.type, r.payload)) << r.type;
    EXPECT_TRUE(rig.link.wait_for(r.answer, 2000)) << r.type;
  }
  ASSERT_TRUE(rig.link.send(AUDIO_ID, {0, 0, 0, 1}));
  ASSERT_TRUE(rig.link.send(FIRMWARE_REQUEST, {}));
  UcPacket p;
  ASSERT_TRUE(rig.link.wait_for(FIRMWARE_DATA, 2000, &p));
  EXPECT_EQ(std::vector<uint8_t>({2, 8, 0, 0, 0, 0, 0, 0, 0}), p.payload) << "the base packet";
  int blocks = 0;
  while (rig.link.wait_for(FIRMWARE_DATA, 2000, &p) && p.payload[0] == 0) ++blocks;
  EXPECT_EQ(blocks, 256 / 8);
  EXPECT_EQ(1, p.payload[0]) << "the end packet";
  EXPECT_TRUE(rig.ucd->running());
}

}  // namespace
