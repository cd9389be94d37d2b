// A built library of a thousand tracks answers consistently: every track's
// place in each view (from tracks.dat) holds that track's file, and moving a
// position from any view to any other lands on the same file, with the
// index and on the scanning path without it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/quild/library/drive.h"
#include "tools/quillib/synth.h"

namespace {

constexpr int TRACKS = 1000;
constexpr int PLAYLISTS = 20;

// Playlist positions are read through the disc's track list, and the other views through their
// category entries.
std::string file_at(int view, int disc, int track) {
  return view == VIEW_PLAYLISTS ? track_file(disc, track) : category_item_path(view, disc, track);
}

class Consistency : public testing::TestWithParam<bool> {};

TEST_P(Consistency, EveryViewNamesTheSameFile) {
  LibraryDrive drive;
  LibraryPlan plan = synth_library(TRACKS, PLAYLISTS, 7);
  drive.build(plan, GetParam());
  pl_init();
  // The parameter chooses whether the library is built with its index, and the loaded library must
  // agree.
  ASSERT_EQ(db_indexed(), GetParam());
  ASSERT_EQ(num_discs(), PLAYLISTS);

  std::string dat = drive.root.read("/dos/data/tracks.dat");
  // tracks.dat holds one 32-byte record per track: eight little-endian 32-bit fields, with a disc
  // or category and track pair for view v at fields 2v and 2v+1.
  ASSERT_EQ(dat.size(), static_cast<size_t>(TRACKS) * 32);
  auto field = [&](int record, int i) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(dat.data()) + record * 32 + i * 4;
    // The top byte is widened to unsigned before shifting, so values above 0x7f do not overflow a
    // signed shift.
    return static_cast<int>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
  };

  int failures = 0;
  auto fail = [&](const std::string& what) {
    ADD_FAILURE() << what;
    // Returns true on the tenth failure, and the callers then stop the test.
    return ++failures >= 10;
  };
  std::vector<int> rows(4, 0);
  for (int k = 0; k < TRACKS; ++k) {
    const std::string& path = plan.tracks[static_cast<size_t>(k)].path;
    for (int v = VIEW_PLAYLISTS; v <= VIEW_ALBUMS; ++v) {
      int disc = field(k, 2 * v);
      int track = field(k, 2 * v + 1);
      // Keeps the highest disc or category number that any record gives for each view.
      rows[static_cast<size_t>(v)] = std::max(rows[static_cast<size_t>(v)], disc);
      if (file_at(v, disc, track) != path &&
          fail("record " + std::to_string(k + 1) + " view " + std::to_string(v) + ": " +
               file_at(v, disc, track) + " is not " + path))
        return;
      for (int to = VIEW_PLAYLISTS; to <= VIEW_ALBUMS; ++to) {
        int d = 0, t = 0;
        bool ok = map_position(v, disc, track, to, &d, &t);
        if ((!ok || file_at(to, d, t) != path) &&
            fail("record " + std::to_string(k + 1) + " from view " + std::to_string(v) + " to " +
                 std::to_string(to) + ": " + (ok ? file_at(to, d, t) : "not found")))
          return;
      }
    }
  }
  EXPECT_EQ(rows[VIEW_PLAYLISTS], num_discs());
  // The highest number any record gives for a view must equal that view's count.
  for (int v = VIEW_GENRES; v <= VIEW_ALBUMS; ++v) EXPECT_EQ(rows[static_cast<size_t>(v)], category_count(v));
}

INSTANTIATE_TEST_SUITE_P(IndexedAndScanned, Consistency, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& p) { return p.param ? "Indexed" : "Scanned"; });

}  // namespace
