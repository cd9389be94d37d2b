// Every library file cut at every length and with bits flipped: the library
// answers every question with a text or a number, never a crash or a read
// outside what it holds (run under the sanitizers to see the difference).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/quild/library/drive.h"

namespace {

// Four tracks by three artists on three albums in two genres, so each view has more than one
// category.
std::vector<LibTrack> tracks() {
  return {
      {"/dos/music/A/X/01 One.mp3", "One", "Abba", "X", "Pop", 100, 1},
      {"/dos/music/A/X/02 Two.mp3", "Two", "Abba", "X", "Pop", 200, 2},
      {"/dos/music/B/Y/01 Three.mp3", "Three", "Beach", "Y", "Rock", 300, 7},
      {"/dos/music/C/Z/01 Four.mp3", "Four", "Cream", "Z", "Rock", 40, 1},
  };
}

// Asks everything the daemon asks, over arguments in and out of range.
void ask_everything() {
  // Each loop runs from one below the first valid number to one past the last, so out-of-range
  // questions are asked too. Text answers must never be null, and numeric answers are read without
  // being checked.
  int discs = num_discs();
  for (int d = -1; d <= discs + 1; ++d) {
    ASSERT_NE(disc_title(d), nullptr);
    int n = disc_track_count(d);
    for (int t = -1; t <= n + 1; ++t) {
      ASSERT_NE(track_file(d, t), nullptr);
      ASSERT_NE(track_title(d, t), nullptr);
      ASSERT_NE(track_artist(d, t), nullptr);
      ASSERT_NE(track_db_title(d, t), nullptr);
      ASSERT_NE(track_album(d, t), nullptr);
      ASSERT_NE(track_genre(d, t), nullptr);
      track_play_length(d, t);
      track_start(d, t);
      track_end(d, t);
      int od, ot;
      for (int to = VIEW_PLAYLISTS; to <= VIEW_ALBUMS; ++to) map_position(VIEW_PLAYLISTS, d, t, to, &od, &ot);
    }
    int bt, bs;
    read_bookmark(d, &bt, &bs);
    disc_in_mag_random(d);
    disc_forces_random(d);
  }
  for (int r = -1; r <= db_track_count() + 1; ++r) {
    ASSERT_NE(db_file(r), nullptr);
    ASSERT_NE(db_artist(r), nullptr);
    ASSERT_NE(db_title(r), nullptr);
    db_number(r);
    int row, col;
    for (int v = VIEW_PLAYLISTS; v <= VIEW_ALBUMS; ++v) db_record_position(r, v, &row, &col);
  }
  for (int v = VIEW_GENRES; v <= VIEW_TITLES; ++v) {
    int cats = category_count(v);
    // Category 0 and one past the count are included. Entries stop at 8 per category, and columns
    // run from 0 to 7.
    for (int c = 0; c <= cats + 1; ++c) {
      ASSERT_NE(category_name(v, c), nullptr);
      int size = category_size(v, c);
      for (int e = 0; e <= size + 1 && e <= 8; ++e) {
        for (int col = 0; col <= 7; ++col) ASSERT_NE(category_item(v, c, e, col), nullptr);
        category_item_length(v, c, e);
        ASSERT_NE(category_track_title(v, c, e), nullptr);
        int od, ot;
        for (int to = VIEW_PLAYLISTS; to <= VIEW_ALBUMS; ++to) map_position(v, c, e, to, &od, &ot);
      }
    }
    int first;
    // Searches with letters in both cases, two letters, the empty text and a letter no artist
    // starts with.
    for (const char* p : {"a", "B", "Cr", "", "z"}) category_find_prefix(v, p, &first);
  }
}

void damage_each_file(bool indexed, const std::vector<std::string>& files) {
  LibraryDrive drive;
  LibraryPlan plan = small_plan(tracks());
  // Turns bookmarks on for the first playlist so that p0.bmk, holding track 2 at 30 seconds, is
  // read.
  plan.playlists[0].bookmark = true;
  drive.build(plan, indexed);
  drive.write_le32(std::string(PROFILE_DIR) + "p0.bmk", {2, 30});
  for (const std::string& file : files) {
    const std::string whole = drive.root.read(file);
    std::vector<std::string> variants;
    // Every cut length from 0 bytes up to one short of the whole file.
    for (size_t n = 0; n < whole.size(); ++n) variants.push_back(whole.substr(0, n));
    // Every third byte is flipped, using 0x80 at odd offsets and 0x7f at even ones, so both the
    // high bit and the low bits change.
    for (size_t i = 0; i < whole.size(); i += 3) {
      std::string flipped = whole;
      flipped[i] = static_cast<char>(flipped[i] ^ (i % 2 ? 0x80 : 0x7f));
      variants.push_back(flipped);
    }
    for (const std::string& v : variants) {
      drive.write(file, v);
      // Process state is reset and ini_flush is called before every pass, so pl_init reads this
      // variant and nothing left from the last one.
      library_reset_process_state();
      ini_flush();
      // A damaged track list is reported on standard output each time.
      testing::internal::CaptureStdout();
      pl_init();
      ask_everything();
      testing::internal::GetCapturedStdout();
      // A failed ASSERT inside ask_everything returns only from that helper, so the fatal failure
      // is checked here and the variant's size is reported.
      if (testing::Test::HasFatalFailure()) {
        ADD_FAILURE() << file << " damaged to " << v.size() << " bytes";
        return;
      }
    }
    // The file is restored before the next one is damaged, so each pass damages one file alone.
    drive.write(file, whole);
  }
}

TEST(DamagedFiles, IndexedLibrary) {
  const std::string p = PROFILE_DIR;
  // Files read on the indexed path, including the profile's index and bookmark files and
  // Profiles.ini.
  damage_each_file(true, {"/dos/data/tracks.idx", "/dos/data/tracks.dat", "/dos/data/tracks.db",
                          p + "num_tracks.db", p + "p0.idx", p + "p0.bmk", p + "Artists/num_tracks.db",
                          p + "Artists/alpha.db", p + "Artists/1.idx", p + "Albums/2.idx",
                          "/dos/data/Profiles/Profiles.ini"});
}

TEST(DamagedFiles, LibraryWithoutIndex) {
  const std::string p = PROFILE_DIR;
  // Files read on the scanning path: the four databases and the first playlist's track list and
  // settings.
  damage_each_file(false, {"/dos/data/tracks.db", "/dos/data/artist.db", "/dos/data/album.db",
                           "/dos/data/genre.db", p + "p0.m3u", p + "p0.pbx"});
}

}  // namespace
