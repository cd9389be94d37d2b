// The packet dispatcher against a fake quild: for each packet, what ucd asks
// quild and what it queues for the uC.
#include <functional>

#include "proto/client.h"
#include "tests/support/four_discs.h"
#include "tests/ucd/ucd_fixture.h"
#include "ucd/headunit/dispatch.h"
#include "ucd/headunit/headunit_state.h"
#include "ucd/packets/packet_types.h"

namespace {

using Strings = std::vector<std::string>;

// Drives the packet dispatcher through UcdFixture against a fake quild whose library reports four
// discs. The table test resets the head-unit state before each row, hands one packet to
// processpack, and compares, in order, the requests quild received and the packets queued for the
// uC. The other tests follow the random and auto-stop flags across several packets, run requests
// against a closed connection, and check the dispatch table itself. requests() and replies()
// return only what is new since their last call, so earlier traffic is read off first to keep it
// out of a check.
class Dispatcher : public UcdFixture {
 protected:
  void SetUp() override { serve_four_discs(fake); }
};

// One row per dispatcher rule; both lists must match exactly, so an extra or reordered request
// fails the row. Some rows pin down edge cases: track 1 is played without asking for the disc's
// track count, a disc with no tracks reports a count of 1, and a title is sent in 12-character
// TEXT chunks ended by an empty one.
TEST_F(Dispatcher, PacketTable) {
  struct Row {
    const char* what;
    int type;
    std::vector<uint8_t> payload;
    Strings asked;    // requests to quild, in order
    Strings replied;  // packets queued for the uC
  } rows[] = {
      {"play in range", PLAY, {0, 5, 0, 3, 1, 2},
       {"MSG_GET_NUM_DISCS 0/0/0", "MSG_GET_NUM_TRACKS 3/0/0", "MSG_PLAY 3/5/62"}, {}},
      {"disc 0", PLAY, {0, 1, 0, 0, 0, 0}, {"MSG_GET_NUM_DISCS 0/0/0"}, {"ERROR"}},
      {"disc above the count", PLAY, {0, 1, 0, 5, 0, 0}, {"MSG_GET_NUM_DISCS 0/0/0"}, {"ERROR"}},
      {"track above the count", PLAY, {0, 13, 0, 3, 0, 0},
       {"MSG_GET_NUM_DISCS 0/0/0", "MSG_GET_NUM_TRACKS 3/0/0"}, {"ERROR"}},
      {"track 1 always plays", PLAY, {0, 1, 0, 2, 0, 0},
       {"MSG_GET_NUM_DISCS 0/0/0", "MSG_PLAY 2/1/0"}, {}},
      {"total discs", QUERY_TOTAL_DISCS, {}, {"MSG_GET_NUM_DISCS 0/0/0"}, {"TOTAL_DISCS count=4"}},
      {"empty disc counts 1", QUERY_TOTAL_TRACKS, {0, 2}, {"MSG_GET_NUM_TRACKS 2/0/0"},
       {"TOTAL_TRACKS count=1 disc=2"}},
      {"known length", REQ_TRACK_LENGTH, {0, 1, 0, 3}, {"MSG_GET_TRACK_LENGTH 3/1/0"},
       {"TRACK_LENGTH disc=3 track=1 time=3:05"}},
      {"unknown length", REQ_TRACK_LENGTH, {0, 2, 0, 3}, {"MSG_GET_TRACK_LENGTH 3/2/0"},
       {"TRACK_LENGTH disc=3 track=2 time=255:59"}},
      {"stop", STOP, {}, {"MSG_STOP 0/0/0", "MSG_STATUS 0/0/0"}, {}},
      {"random reverse asks for the track before", RANDOM_REVERSE, {},
       {"MSG_NEXT_TRACK 0/-1/0", "MSG_PLAY 0/4/0", "MSG_STATUS 0/0/0"}, {"ATC disc=3 track=5"}},
      {"random press", RANDOM_PRESS, {9},
       {"MSG_STOP 0/0/0", "MSG_RANDOM_DISC 9/0/0", "MSG_NEXT_TRACK 0/0/0", "MSG_PLAY 0/6/0",
        "MSG_STATUS 0/0/0"},
       {"ATC disc=3 track=5"}},
      {"random on", RANDOM_ON, {9, 0, 5, 0, 3}, {"MSG_SET_POSITION 3/5/0", "MSG_RANDOM_DISC 9/0/0"}, {}},
      {"seek up", BEGIN_SEEK, {2}, {"MSG_STOP 0/0/0", "MSG_ALPHA_MODE 1/0/0"}, {}},
      {"seek beep", BEGIN_SEEK, {1}, {"MSG_STOP 0/0/0", "MSG_PLAY_FILE 0/0/0 /dos/tts/beep4.wav"}, {}},
      {"seek kind above 3 only stops", BEGIN_SEEK, {4}, {"MSG_STOP 0/0/0"}, {}},
      {"end seek", END_SEEK, {}, {"MSG_STOP 0/0/0", "MSG_STATUS 0/0/0"}, {"ATC disc=3 track=5"}},
      {"genre view", PLAY_MODE, {2}, {"MSG_BROWSE_GENRES 0/0/0", "MSG_STATUS 0/0/0"},
       {"ATC disc=3 track=5"}},
      {"title in chunks", DIRECT_TRACK_TEXT, {0, 5, 0, 3}, {"MSG_GET_TRACK_TITLE 3/5/0"},
       {"TEXT kind=1 index=0 text=\"A Title Of 2\"", "TEXT kind=1 index=1 text=\"5 Characters\"",
        "TEXT kind=1 index=2 text=\"\""}},
      {"empty disc name", DIRECT_DISC_TEXT, {0, 4}, {"MSG_GET_DISC_NAME 4/0/0"},
       {"TEXT kind=0 index=0 text=\"\""}},
      {"loop file", PLAY_LOOPFILE, {}, {"MSG_PLAY_FILE 0/0/0 .loop"}, {}},
      {"repeat off", REPEAT_OFF, {}, {"MSG_NORMAL_MODE 0/0/0"}, {}},
      {"ping", PING, {}, {}, {"PONG"}},
      {"sync", SYNC_REQUEST, {}, {"MSG_STATUS 0/0/0", "MSG_GET_MODE 0/0/0", "MSG_GET_BROWSE_MODE 0/0/0"},
       {"SYNC disc=3 track=5 time=0:42 flags=0x10 browse=0"}},
      {"enter the menus", ENTER_FEATURE, {}, {"MSG_STATUS 0/0/0", "MSG_STOP 0/0/0"}, {"MENU_ITEMS count=0"}},
      {"audio ID answers nothing itself", AUDIO_ID, {0, 0, 0, 3}, {"MSG_STATUS 0/0/0"}, {}},
      {"reserved type", RESERVED_B4, {}, {}, {}},
      {"unknown type", 0x99, {}, {}, {}},
  };
  // Each row starts from a default head unit at disc 0, track 0, so positions in the replies (disc
  // 3 track 5) come from quild's answers and not from an earlier row.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    hu = HeadUnitState();
    hu.cur_disc = 0, hu.cur_track = 0;
    // Discards requests left from setup or from the previous row.
    requests();
    packet(r.type, r.payload);
    EXPECT_EQ(r.asked, requests());
    EXPECT_EQ(r.replied, replies());
  }
}

// Random state carries across packets here because the head unit is not reset: RANDOM_PRESS sets
// random_active and MAG_RANDOM_PRESS clears it.
TEST_F(Dispatcher, RandomFlagsAndAutoStop) {
  packet(RANDOM_PRESS, {1});
  EXPECT_TRUE(hu.random_active);
  packet(MAG_RANDOM_PRESS, {1});
  EXPECT_FALSE(hu.random_active);
  // With auto-stop the player stops and the next track is only reported.
  hu.auto_stop = true;
  hu.cur_disc = 3, hu.cur_track = 5;
  // Reads off the traffic of the two presses so the checks below see only RANDOM_FORWARD's.
  requests();
  replies();
  // With auto_stop, quild is told to stop and asked for the track after 3/5, but no MSG_PLAY
  // follows; the uC gets only the ATC with the answer.
  packet(RANDOM_FORWARD);
  EXPECT_EQ(Strings({"MSG_STOP 0/0/0", "MSG_NEXT_TRACK 3/5/0"}), requests());
  EXPECT_EQ(Strings{"ATC disc=3 track=6"}, replies());
}

// With the command connection closed, every quild call fails, yet replies still reach the uC: the
// failed disc count is sent as 255, and PLAY cannot check its disc and answers ERROR.
TEST_F(Dispatcher, WithoutQuildEveryRequestFailsAndRepliesStillGo) {
  quil_close_all();
  packet(QUERY_TOTAL_DISCS);
  EXPECT_EQ(Strings{"TOTAL_DISCS count=255"}, replies());  // -1 as the pair 0, 0xff
  packet(PLAY, {0, 1, 0, 1, 0, 0});
  EXPECT_EQ(Strings{"ERROR"}, replies());
  EXPECT_TRUE(requests().empty());
}

// Needs no fixture: dispatch_table_ok checks the dispatcher's table on its own.
TEST(DispatcherTable, EveryHandledTypeIsAHeaderOnce) { EXPECT_TRUE(dispatch_table_ok()); }

}  // namespace
