// quild's status events turned into packets for the uC: the real ucd, a
// fake quild that pushes the events and answers the number of discs, the
// play mode and the status, and the simulated uC that sees the packets.
#include <gtest/gtest.h>

#include "tests/integration/ucd_rig.h"
#include "tests/support/fake_quild.h"
#include "tests/support/records.h"
#include "tools/quilhu/packet_format.h"
#include "ucd/packets/packet_types.h"

namespace {

struct Event {
  bool playing;
  int disc, track, seconds;
};

Message status_event(const Event& e) {
  return make_msg(MSG_STATUS, e.disc, e.track, e.seconds, e.playing ? PLAYSTATE_DISC : PLAYSTATE_STOPPED);
}

constexpr int NOTHING = -1;

TEST(UcdEventRules, TrackChangesBecomeEotEodAtcOrSync) {
  struct Row {
    const char* what;
    Event before;  // sets the last reported position
    int mode;      // MSG_GET_MODE
    bool random;   // RANDOM_ON from the head unit
    bool force_atc;
    Event event;
    std::string expected;  // the packet, formatted; "" for none
  } rows[] = {
      {"next track", {true, 3, 4, 0}, 0, false, false, {true, 3, 5, 0}, "EOT"},
      {"next disc", {true, 3, 9, 0}, 0, false, false, {true, 4, 1, 0}, "EOD"},
      {"last disc wraps", {true, 4, 7, 0}, 0, false, false, {true, 1, 1, 0}, "EOD"},
      {"repeat track", {true, 3, 4, 0}, MODE_REPEAT_TRACK, false, false, {true, 3, 4, 0}, "EOT"},
      {"random", {true, 3, 4, 0}, MODE_RANDOM_DISC, true, false, {true, 3, 5, 0}, "ATC disc=3 track=5"},
      {"jump", {true, 3, 4, 0}, 0, false, false, {true, 2, 7, 0}, "ATC disc=2 track=7"},
      {"bookmark", {true, 3, 5, 0}, 0, false, false, {true, 3, 5, 120},
       "SYNC disc=3 track=5 time=2:00 flags=0x10 browse=0"},
      {"same bookmark again", {true, 3, 5, 120}, 0, false, false, {true, 3, 5, 120},
       "SYNC disc=3 track=5 time=2:00 flags=0x10 browse=0"},
      {"same track", {true, 3, 5, 0}, 0, false, false, {true, 3, 5, 0}, ""},
      {"stopped at disc end", {true, 3, 6, 0}, 0, false, false, {false, 4, 0, 0}, "EOD"},
      {"stopped, force ATC", {true, 3, 6, 0}, 0, false, true, {false, 4, 0, 0}, "ATC disc=4 track=1"},
      {"stopped mid disc", {true, 3, 6, 0}, 0, false, false, {false, 3, 6, 0}, ""},
      {"force ATC, next track", {true, 3, 4, 0}, 0, false, true, {true, 3, 5, 0}, ""},
      {"force ATC, new disc", {true, 3, 4, 0}, 0, false, true, {true, 2, 7, 0}, "ATC disc=2 track=7"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    UcdRig rig;
    FakeQuild fake;
    fake.answer(MSG_GET_NUM_DISCS, STATUS_DONE, [](Message& m) { m.disc = 4; });
    int mode = r.mode;
    fake.answer(MSG_GET_MODE, STATUS_DONE, [mode](Message& m) { m.param = mode; });
    Event now = r.event;
    fake.answer(MSG_STATUS, STATUS_DONE, [now](Message& m) {
      m.disc = now.disc, m.track = now.track, m.seconds = now.seconds;
      m.param = now.playing ? PLAYSTATE_DISC : PLAYSTATE_STOPPED;
    });
    ASSERT_TRUE(rig.start_ucd());
    ASSERT_TRUE(fake.send_events(status_event(r.before)) == 1);
    // The first event is reported too (ATC, or SYNC for a bookmark).
    ASSERT_TRUE(rig.link.wait_for(-1, 2000));
    if (r.random) {
      ASSERT_TRUE(rig.link.send(RANDOM_ON, {7, 0, 5, 0, 3}));
    }
    if (r.force_atc) {
      ASSERT_TRUE(rig.link.send(SETTINGS, {0, 0x02, 0, 0}));
    }
    rig.link.received().clear();

    fake.send_events(status_event(r.event));
    UcPacket p;
    if (r.expected.empty()) {
      EXPECT_FALSE(rig.link.wait_for(-1, 400, &p)) << format_packet(p.type, p.payload);
    } else {
      ASSERT_TRUE(rig.link.wait_for(-1, 2000, &p));
      EXPECT_EQ(r.expected, format_packet(p.type, p.payload));
    }
  }
}

// The head unit steps back a track and lets it play on: quild keeps the
// start of the track asked for from ucd, and the change back to the track
// ucd had told before the step must still be told.
TEST(UcdEventRules, AStepBackThenPlayingOnIsTold) {
  UcdRig rig;
  FakeQuild fake;
  fake.answer(MSG_GET_NUM_DISCS, STATUS_DONE, [](Message& m) { m.disc = 4; });
  fake.answer(MSG_GET_NUM_TRACKS, STATUS_DONE, [](Message& m) { m.track = 12; });
  ASSERT_TRUE(rig.start_ucd());
  fake.send_events(status_event({true, 3, 5, 0}));
  ASSERT_TRUE(rig.link.wait_for(ATC, 2000));
  ASSERT_TRUE(rig.link.send(PLAY, {0, 4, 0, 3, 0, 0}));
  ASSERT_TRUE(eventually([&] { return !fake.requests(MSG_PLAY).empty(); }));
  fake.send_events(status_event({true, 3, 5, 0}));
  UcPacket p;
  ASSERT_TRUE(rig.link.wait_for(-1, 2000, &p));
  EXPECT_EQ("EOT", format_packet(p.type, p.payload));
}

TEST(UcdEventRules, AnEventThatIsNoStatusIsDropped) {
  UcdRig rig;
  FakeQuild fake;
  ASSERT_TRUE(rig.start_ucd({}, {"DEBUG_LEVEL=1"}));
  Message bad = make_msg(MSG_STATUS, 3, 5, 0);
  bad.status = STATUS_REFUSED;
  fake.send_events(bad);
  fake.send_events(make_msg(MSG_PLAY, 3, 5, 0));
  EXPECT_FALSE(rig.link.wait_for(-1, 400));
  EXPECT_EQ(std::string::npos, rig.ucd_output().find("Now Playing"));
}

}  // namespace
