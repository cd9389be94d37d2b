// Requests that move the position, with positions and seconds at the ends
// of int32_t (any record may carry them): the answers stay real positions
// and the seconds stop at the ends of the range.
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "proto/message.h"
#include "quild/daemon/dispatch.h"
#include "tests/quild/daemon_state_fixture.h"
#include "tests/support/records.h"

namespace {

using PlaybackRequests = DaemonState;

TEST_F(PlaybackRequests, PositionsAndSecondsAtTheEndsOfTheRange) {
  struct Case {
    const char* what;
    int32_t disc, track, eot_sec;
    Message m;
    std::function<void(const Message&)> check;
  };
  const Case cases[] = {
      {"next after the last track number", 1, INT32_MAX, 0, make_msg(MSG_NEXT_TRACK, 0, 1, 0),
       [](const Message& r) { EXPECT_EQ(r.track, 1); }},
      {"previous before the first", 1, INT32_MIN, 0, make_msg(MSG_NEXT_TRACK, 0, -1, 0),
       [](const Message& r) { EXPECT_EQ(r.track, 3); }},
      {"lowest second in a piece", 1, 3, 0, make_msg(MSG_SET_TIME, 0, 0, INT32_MIN),
       [](const Message&) { EXPECT_EQ(play.cur_sec, INT32_MIN); }},
      {"highest second in a piece", 1, 3, 0, make_msg(MSG_SET_TIME, 0, 0, INT32_MAX),
       [](const Message&) { EXPECT_EQ(play.cur_sec, INT32_MAX - 120); }},
      {"end of track passed at the last track number", 1, INT32_MAX, 5, make_msg(MSG_SET_TIME, 0, 0, 100),
       [](const Message&) {
         EXPECT_EQ(play.cur_track, INT32_MAX);
         EXPECT_EQ(play.eot_sec, 0);
         EXPECT_EQ(play.cur_sec, 100);
       }},
      {"random order from the last disc number", INT32_MAX, 1, 0, make_msg(MSG_RANDOM_ALL, 3, 0, 0),
       [](const Message&) { EXPECT_EQ(play.randarray.size(), 6u); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    play = PlayState();
    play.cur_pl = c.disc;
    play.cur_track = c.track;
    play.eot_sec = c.eot_sec;
    Message m = c.m;
    m.status = 0;  // the handler must answer "done" itself
    dispatch(&m, 0);
    EXPECT_EQ(m.status, STATUS_DONE);
    c.check(m);
  }
}

}  // namespace
