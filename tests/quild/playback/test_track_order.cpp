// The track order over positions and counts from records and from the
// drive: a random order holds at most one million entries and never a
// negative number of them, and steps from positions at the ends of int32_t
// land on real positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "proto/message.h"
#include "quild/daemon/state.h"
#include "quild/library/library.h"
#include "quild/playback/track_order.h"
#include "tests/quild/daemon_state_fixture.h"

namespace {

constexpr int32_t ORDER_LIMIT = 1000000;

using TrackOrder = DaemonState;

size_t tracks_in_order() {
  return static_cast<size_t>(std::count_if(play.randarray.begin(), play.randarray.end(),
                                           [](int32_t e) { return e != 0; }));
}

TEST_F(TrackOrder, ClaimedCountsAreBoundedInBothOrders) {
  struct Case {
    int32_t claimed;
    size_t ordered;  // entries of the provider disc
  };
  const Case cases[] = {
      {INT32_MIN, 0}, {-1, 0}, {0, 0}, {5, 5},
      {ORDER_LIMIT + 1, ORDER_LIMIT}, {2 * ORDER_LIMIT, ORDER_LIMIT},
  };
  const int32_t disc = num_discs() + 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.claimed);
    providers_reset();
    ASSERT_EQ(provider_register(42, 0, c.claimed, "Radio"), disc);
    play.cur_pl = disc;
    play.cur_track = 1;

    free_randarray();
    ASSERT_NO_THROW(randomize_disk());
    EXPECT_EQ(tracks_in_order(), c.ordered);
    ASSERT_FALSE(play.randarray.empty());
    EXPECT_EQ(play.randarray.back(), 0);

    // Over all discs the playlist's three tracks come first.
    free_randarray();
    ASSERT_NO_THROW(randomize_all());
    size_t all = std::min<size_t>(3 + c.ordered, ORDER_LIMIT);
    EXPECT_EQ(tracks_in_order(), all);
    EXPECT_LE(play.randarray.size(), all + 3);
  }
}

TEST_F(TrackOrder, PositionsAtTheEndsOfTheRangeStepOntoRealOnes) {
  struct Case {
    const char* what;
    int32_t browse, saved, disc, track, step;
    int32_t want_disc, want_track;  // want_track 0 with a letter: any letter
  };
  const Case cases[] = {
      {"last track number", BROWSE_PLAYLISTS, 0, 1, INT32_MAX, 1, 1, 0},
      {"last disc number", BROWSE_PLAYLISTS, 0, INT32_MAX, 5, 1, 1, 0},
      {"artist scan forward", BROWSE_ALPHA, BROWSE_ALBUMS, INT32_MAX, 1, 1, 1, 1},
      {"artist scan back", BROWSE_ALPHA, BROWSE_ALBUMS, INT32_MIN, 1, -1, 1, 1},
      {"letter step up", BROWSE_ALPHA, BROWSE_ARTISTS, 1, 'y', INT32_MAX, 1, 'a'},
      {"letter step down", BROWSE_ALPHA, BROWSE_ARTISTS, 1, 'b', INT32_MIN, 1, 'z'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    play = PlayState();
    play.browse_mode = c.browse;
    play.saved_browse_mode = c.saved;
    play.cur_pl = c.disc;
    play.cur_track = c.track;
    play.alpha_step = c.step;
    increment_track();
    EXPECT_EQ(play.cur_pl, c.want_disc);
    if (c.browse == BROWSE_ALPHA && c.saved != BROWSE_ALBUMS) {
      // No artist has a name, so every letter is tried once.
      EXPECT_GE(play.cur_track, 'a');
      EXPECT_LE(play.cur_track, 'z');
    } else {
      EXPECT_EQ(play.cur_track, c.want_track);
    }
  }
}

TEST_F(TrackOrder, RandomAllEntriesOfPositionsOutsideTheRange) {
  struct Case {
    int32_t disc, track, entry;
  };
  const Case cases[] = {
      {1, 2, 10002},           {0, 0, 0},           {-1, 5, -9995},
      {214748, 3647, INT32_MAX}, {214748, 3648, 0}, {INT32_MAX, INT32_MAX, 0},
      {INT32_MIN, 0, -1},      {-214748, -3648, INT32_MIN},
  };
  for (const Case& c : cases)
    EXPECT_EQ(random_all_entry(c.disc, c.track), c.entry) << c.disc << "/" << c.track;
  // A current position that no entry can name is found nowhere in the order.
  play.cur_pl = INT32_MAX;
  play.cur_track = 3;
  randomize_all();
  EXPECT_EQ(play.cur_rand, 0);
  EXPECT_EQ(tracks_in_order(), 3u);
}

}  // namespace
