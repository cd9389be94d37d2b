// Requests that move the position, with positions and seconds at the ends
// of int32_t (any record may carry them): the answers stay real positions
// and the seconds stop at the ends of the range.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>

#include "common/settings.h"
#include "proto/message.h"
#include "quild/daemon/clients.h"
#include "quild/daemon/dispatch.h"
#include "quild/daemon/state.h"
#include "quild/library/library.h"
#include "quild/library/library_internal.h"
#include "tests/support/temp_root.h"
#include "tools/quillib/builder.h"

namespace {

// Disc 1: three tracks, the last two pieces of one file (track 3 starts at
// second 120).
class PlaybackRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    root.write("/dos/data/Profiles/Default/p0.m3u",
               "/dos/music/a.mp3\n/dos/music/b.mp3\t0\t120\n/dos/music/b.mp3\t120\t240\n");
    std::string error;
    ASSERT_TRUE(sign_files({root.path("/dos/data/Profiles/Default/p0.m3u")}, default_key_path(), &error))
        << error;
    reset();
    pl_init();
  }
  void TearDown() override { reset(); }
  static void reset() {
    ini_flush();
    library_reset_process_state();
    clients_reset();
    play = PlayState();
  }
  TempRoot root;
};

Message request(int32_t id, int32_t disc, int32_t track, int32_t seconds) {
  Message m;
  memset(&m, 0, sizeof m);
  m.msg_id = id;
  m.disc = disc;
  m.track = track;
  m.seconds = seconds;
  return m;
}

TEST_F(PlaybackRequests, PositionsAndSecondsAtTheEndsOfTheRange) {
  struct Case {
    const char* what;
    int32_t disc, track, eot_sec;
    Message m;
    std::function<void(const Message&)> check;
  };
  const Case cases[] = {
      {"next after the last track number", 1, INT32_MAX, 0, request(MSG_NEXT_TRACK, 0, 1, 0),
       [](const Message& r) { EXPECT_EQ(r.track, 1); }},
      {"previous before the first", 1, INT32_MIN, 0, request(MSG_NEXT_TRACK, 0, -1, 0),
       [](const Message& r) { EXPECT_EQ(r.track, 3); }},
      {"lowest second in a piece", 1, 3, 0, request(MSG_SET_TIME, 0, 0, INT32_MIN),
       [](const Message&) { EXPECT_EQ(play.cur_sec, INT32_MIN); }},
      {"highest second in a piece", 1, 3, 0, request(MSG_SET_TIME, 0, 0, INT32_MAX),
       [](const Message&) { EXPECT_EQ(play.cur_sec, INT32_MAX - 120); }},
      {"end of track passed at the last track number", 1, INT32_MAX, 5, request(MSG_SET_TIME, 0, 0, 100),
       [](const Message&) {
         EXPECT_EQ(play.cur_track, INT32_MAX);
         EXPECT_EQ(play.eot_sec, 0);
         EXPECT_EQ(play.cur_sec, 100);
       }},
      {"random order from the last disc number", INT32_MAX, 1, 0, request(MSG_RANDOM_ALL, 3, 0, 0),
       [](const Message&) { EXPECT_EQ(play.randarray.size(), 6u); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    play = PlayState();
    play.cur_pl = c.disc;
    play.cur_track = c.track;
    play.eot_sec = c.eot_sec;
    Message m = c.m;
    dispatch(&m, 0);
    EXPECT_EQ(m.status, STATUS_DONE);
    c.check(m);
  }
}

}  // namespace
