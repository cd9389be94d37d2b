// The track database: questions by disc and track and by record number, with
// and without its index, and files that are short or lie about themselves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/quild/library/drive.h"

namespace {

const std::string P = PROFILE_DIR;

// Three records in database order. The sixth field is what track_length answers and the seventh
// what db_number answers, so record 3 gives 300 and 7.
std::vector<LibTrack> three_tracks() {
  return {
      {"/dos/music/A/X/01 One.mp3", "One", "Artist A", "Album X", "Rock", 100, 1},
      {"/dos/music/A/X/02 Two.mp3", "Two", "Artist A", "Album X", "Rock", 200, 2},
      {"/dos/music/B/Y/01 Three.mp3", "Three", "Artist B", "Album Y", "Jazz", 300, 7},
  };
}

// The parameter is whether drive.build writes the index, and db_indexed must report the same.
class TrackDb : public testing::TestWithParam<bool> {};

// Questions by disc and track answer the same with or without the index. Track 0, track 4 past the
// three, disc 0 and the absent disc 2 all get the Unknown defaults and length 0.
TEST_P(TrackDb, AnswersByDiscAndTrack) {
  LibraryDrive drive;
  drive.build(small_plan(three_tracks()), GetParam());
  pl_init();
  EXPECT_EQ(db_indexed(), GetParam());
  EXPECT_STREQ(track_artist(1, 3), "Artist B");
  EXPECT_STREQ(track_db_title(1, 2), "Two");
  EXPECT_STREQ(track_album(1, 1), "Album X");
  EXPECT_STREQ(track_genre(1, 3), "Jazz");
  EXPECT_EQ(track_length(1, 2), 200);
  EXPECT_EQ(track_play_length(1, 2), 200);
  EXPECT_STREQ(track_comment(1, 1), "Comment");
  for (auto [disc, track] : {std::pair{1, 0}, {1, 4}, {0, 1}, {2, 1}}) {
    EXPECT_STREQ(track_artist(disc, track), "Unknown Artist");
    EXPECT_STREQ(track_db_title(disc, track), "Unknown Title");
    EXPECT_STREQ(track_album(disc, track), "Unknown Album");
    EXPECT_STREQ(track_genre(disc, track), "Unknown Genre");
    EXPECT_EQ(track_length(disc, track), 0);
  }
}

// Questions by record number work only with the index. Without it the count is 0 and every answer
// is a default, while db_toc gives "No TOC" in both modes.
TEST_P(TrackDb, AnswersByRecordNeedTheIndex) {
  LibraryDrive drive;
  drive.build(small_plan(three_tracks()), GetParam());
  pl_init();
  if (GetParam()) {
    EXPECT_EQ(db_track_count(), 3);
    EXPECT_STREQ(db_file(3), "/dos/music/B/Y/01 Three.mp3");
    EXPECT_STREQ(db_artist(1), "Artist A");
    EXPECT_STREQ(db_title(3), "Three");
    EXPECT_STREQ(db_album(3), "Album Y");
    EXPECT_STREQ(db_genre(2), "Rock");
    EXPECT_EQ(db_number(3), 7);
    // Columns count from 0: column 5 of record 2 is its length, and column 8 lies past the last
    // column.
    EXPECT_STREQ(db_field(2, 5), "200");
    EXPECT_STREQ(db_field(2, 8), "Unknown");
  } else {
    EXPECT_EQ(db_track_count(), 0);
    EXPECT_STREQ(db_file(1), "/dev/null");
    EXPECT_STREQ(db_artist(1), "Unknown Artist");
    EXPECT_STREQ(db_title(1), "Unknown Title");
    EXPECT_STREQ(db_album(1), "Unknown Album");
    EXPECT_STREQ(db_genre(1), "Unknown Genre");
    EXPECT_EQ(db_number(1), 0);
    EXPECT_STREQ(db_field(1, 0), "Unknown");
  }
  EXPECT_STREQ(db_toc(1), "No TOC");
}

INSTANTIATE_TEST_SUITE_P(IndexedAndScanned, TrackDb, testing::Bool());

// A line with three columns gives its artist, and the missing album, genre and length fall back to
// their defaults, whether the lookup scans or uses the index.
TEST(TrackDbLines, ShortLineGivesDefaultsForMissingColumns) {
  for (bool indexed : {true, false}) {
    LibraryDrive drive;
    const std::string db = "/m/a.mp3\tTitle\tSomeone\n";
    drive.write("/dos/data/tracks.db", db);
    // The index holds a count of 1 and then byte offset 0 of the only line.
    if (indexed) drive.write_le32("/dos/data/tracks.idx", {1, 0});
    drive.disc(1, "/m/a.mp3\n");
    // The track list maps disc 1's track 1 to record 1.
    drive.write_le32(P + "p0.idx", {1});
    pl_init();
    EXPECT_STREQ(track_artist(1, 1), "Someone") << indexed;
    EXPECT_STREQ(track_album(1, 1), "Unknown Album") << indexed;
    EXPECT_STREQ(track_genre(1, 1), "Unknown Genre") << indexed;
    EXPECT_EQ(track_length(1, 1), 0) << indexed;
  }
}

// Only a whole-name match counts: the ".old" name that starts the same is skipped, and so is the
// line whose name is empty. The blank second list line is a track of its own, so /m/none.mp3 is
// track 3 and has no line.
TEST(TrackDbLines, ScanFindsTheLineOfTheWholeFileName) {
  LibraryDrive drive;
  drive.write("/dos/data/tracks.db",
              "/m/a.mp3.old\tOld\tWrong\tX\tG\t1\n"
              "\tEmpty\tNobody\tX\tG\t1\n"
              "/m/a.mp3\tNew\tRight\tX\tG\t2\n");
  drive.disc(1, "/m/a.mp3\n\n/m/none.mp3\n");
  pl_init();
  EXPECT_STREQ(track_artist(1, 1), "Right");
  EXPECT_EQ(track_length(1, 1), 2);
  EXPECT_STREQ(track_artist(1, 3), "Unknown Artist");
}

TEST(TrackDbLines, OverlongLinesDoNotStartLinesOfTheirOwn) {
  LibraryDrive drive;
  // The line is cut by the 1023-character read just before "/m/b.mp3".
  std::string head = "/m/long.mp3\tLong\t";
  // The head has 17 characters, so 1006 x's bring it to 1023. The rest of that line
  // ("/m/b.mp3\tTail\tFake...") must be thrown away, not read as a line that names /m/b.mp3.
  head += std::string(1023 - head.size(), 'x');
  drive.write("/dos/data/tracks.db",
              head + "/m/b.mp3\tTail\tFake\tX\tG\t9\n/m/b.mp3\tB\tReal\tX\tG\t5\n");
  drive.disc(1, "/m/b.mp3\n");
  pl_init();
  EXPECT_STREQ(track_artist(1, 1), "Real");
}

// A list line may carry a start and an end after tabs, and the play length is then end minus
// start: 70 - 10 = 60. With a start alone, the expected play length is the database's full 300,
// not 300 - 200.
TEST(TrackDbLines, PlayLengthPrefersTheCutLength) {
  LibraryDrive drive;
  drive.write("/dos/data/tracks.db", "/m/a\tA\tB\tC\tD\t300\n");
  // Cut 10..70, then from 200 to the end of the file.
  drive.disc(1, "/m/a\t10\t70\n/m/a\t200\n");
  pl_init();
  EXPECT_EQ(track_play_length(1, 1), 60);
  EXPECT_EQ(track_play_length(1, 2), 300);
}

// Index files that are short or lie: every answer is the query's default,
// never a read outside the files.
TEST(TrackDbGuards, LyingIndex) {
  const std::string line1 = "/m/a\tTa\tAa\tXa\tGa\t10\t0\t1\n";
  const std::string db = line1 + "/m/b\tTb\tAb\tXb\tGb\t20\t0\t2\n";
  // Byte offset of the second line; each of the two lines is 24 bytes, so this is 24 and the size
  // is 48.
  const int32_t second = static_cast<int32_t>(line1.size());
  const int32_t size = static_cast<int32_t>(db.size());
  struct Case {
    const char* what;
    std::string idx;
    int count;
    const char* artist1;
    const char* artist2;
  } cases[] = {
      {"sound", LibraryDrive::le32({2, 0, second}), 2, "Aa", "Ab"},
      {"count beyond the file", LibraryDrive::le32({1000000, 0, second}), 2, "Aa", "Ab"},
      {"huge count", LibraryDrive::le32({2147483647, 0}), 1, "Aa", "Unknown Artist"},
      {"negative count", LibraryDrive::le32({-5, 0, second}), 0, "Unknown Artist", "Unknown Artist"},
      {"offset past the end", LibraryDrive::le32({2, size, size + 100}), 2, "Unknown Artist", "Unknown Artist"},
      {"negative offset", LibraryDrive::le32({2, -1, second}), 2, "Unknown Artist", "Ab"},
      {"cut inside an offset", LibraryDrive::le32({2, 0, second}).substr(0, 10), 1, "Aa", "Unknown Artist"},
      {"cut inside the count", std::string("\x02\x00", 2), 0, "Unknown Artist", "Unknown Artist"},
      {"empty", "", 0, "Unknown Artist", "Unknown Artist"},
  };
  // Baseline for the memory check, so a lying count such as 2147483647 must not make the reader
  // reserve room for that many records.
  long peak = peak_rss_kib();
  for (const Case& c : cases) {
    LibraryDrive drive;
    drive.write("/dos/data/tracks.db", db);
    drive.write("/dos/data/tracks.idx", c.idx);
    drive.disc(1, "/m/a\n/m/b\n");
    drive.write_le32(P + "p0.idx", {1, 2});
    pl_init();
    // The index counts as present even when it is empty or cut short; only the answers change.
    EXPECT_TRUE(db_indexed()) << c.what;
    EXPECT_EQ(db_track_count(), c.count) << c.what;
    EXPECT_STREQ(db_artist(1), c.artist1) << c.what;
    EXPECT_STREQ(db_artist(2), c.artist2) << c.what;
    EXPECT_STREQ(track_artist(1, 2), c.artist2) << c.what;
    // Record 0, negative records, record 3 past the two lines and INT32_MIN all get defaults, and
    // no position.
    for (int record : {0, -1, 3, 1000000, -2147483647 - 1}) {
      EXPECT_STREQ(db_file(record), "/dev/null") << c.what << " " << record;
      EXPECT_STREQ(db_title(record), "Unknown Title") << c.what;
      EXPECT_EQ(db_number(record), 0) << c.what;
      EXPECT_FALSE(db_record_position(record, 1, nullptr, nullptr)) << c.what;
    }
    EXPECT_LT(peak_rss_kib() - peak, MEMORY_JUMP_KIB) << c.what;
  }
}

// Ids 0, -7 and 4 name no record, and the fourth list line has no id at all.
TEST(TrackDbGuards, TrackListIdsOutsideTheDatabase) {
  LibraryDrive drive;
  drive.build(small_plan(three_tracks()), true);
  // Ids 0, -7 and 4 name no record; the .idx is one id short.
  drive.write_le32(P + "p0.idx", {0, -7, 4});
  drive.write(P + "p0.m3u", "/a\n/b\n/c\n/d\n");
  drive.sign(P + "p0.m3u");
  // With both stored counts emptied, the track count comes from the four list lines.
  drive.write(P + "num_tracks.db", "");
  drive.write(P + "p0.pbx", "");
  pl_init();
  ASSERT_EQ(disc_track_count(1), 4);
  for (int t = 1; t <= 4; ++t) {
    EXPECT_STREQ(track_artist(1, t), "Unknown Artist") << t;
    EXPECT_EQ(track_length(1, t), 0) << t;
    int d, k;
    EXPECT_FALSE(map_position(VIEW_PLAYLISTS, 1, t, VIEW_ARTISTS, &d, &k)) << t;
  }
}

TEST(TrackDbGuards, ShortPositionFile) {
  LibraryDrive drive;
  drive.build(small_plan(three_tracks()), true);
  std::string dat = drive.root.read("/dos/data/tracks.dat");
  // Keeps 95 bytes: two 32-byte blocks and a third block one byte short. Record 2's position
  // survives, but record 3's is cut.
  drive.write("/dos/data/tracks.dat", dat.substr(0, 32 * 2 + 31));
  pl_init();
  int row = 0, col = 0;
  EXPECT_TRUE(db_record_position(2, VIEW_PLAYLISTS, &row, &col));
  EXPECT_EQ(row, 1);
  EXPECT_EQ(col, 2);
  EXPECT_FALSE(db_record_position(3, VIEW_PLAYLISTS, &row, &col));
  // View numbers 4 and -1 are outside the views that positions are kept for.
  EXPECT_FALSE(db_record_position(2, 4, &row, &col));
  EXPECT_FALSE(db_record_position(2, -1, &row, &col));
  int d = 0, t = 0;
  // Track 3 of disc 1 is record 3, whose position was cut, so the mapping fails.
  EXPECT_FALSE(map_position(VIEW_PLAYLISTS, 1, 3, VIEW_GENRES, &d, &t));
}

// pl_free drops what was cached from the first database, so both the record lookup and the disc
// lookup see the rebuilt artist.
TEST(TrackDbCaches, ReloadSeesARebuiltDatabase) {
  LibraryDrive drive;
  std::vector<LibTrack> tracks = three_tracks();
  drive.build(small_plan(tracks), true);
  pl_init();
  EXPECT_STREQ(db_artist(1), "Artist A");
  EXPECT_STREQ(track_artist(1, 1), "Artist A");
  tracks[0].artist = "Somebody Else Entirely";
  drive.build(small_plan(tracks), true);
  pl_free();
  pl_init();
  EXPECT_STREQ(db_artist(1), "Somebody Else Entirely");
  EXPECT_STREQ(track_artist(1, 1), "Somebody Else Entirely");
}

}  // namespace
