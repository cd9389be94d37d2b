// Playlists as discs: numbering, titles, counts, cut tracks, disc settings,
// corrupt track lists and bookmarks.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "tests/quild/library/drive.h"

namespace {

// Profile folder prefix of every playlist file.
const std::string P = PROFILE_DIR;

TEST(Playlists, DiscNumbersMapToFilesFromZero) {
  LibraryDrive drive;
  pl_init();
  // Disc n uses files numbered n - 1, so disc 1 is p0 and disc 10 is p9.
  EXPECT_EQ(std::string(m3u_path(1)), P + "p0.m3u");
  EXPECT_EQ(std::string(pbx_path(2)), P + "p1.pbx");
  EXPECT_EQ(std::string(idx_path(3)), P + "p2.idx");
  EXPECT_EQ(std::string(bmk_path(10)), P + "p9.bmk");
  // Disc 0 and negative discs give empty paths and the default title, file and track title.
  for (int disc : {0, -1, -1000}) {
    EXPECT_STREQ(m3u_path(disc), "") << disc;
    EXPECT_STREQ(pbx_path(disc), "") << disc;
    EXPECT_STREQ(idx_path(disc), "") << disc;
    EXPECT_STREQ(bmk_path(disc), "") << disc;
    EXPECT_EQ(disc_track_count(disc), 0);
    EXPECT_STREQ(disc_title(disc), "Empty Disc");
    EXPECT_STREQ(track_file(disc, 1), "/dev/null");
    EXPECT_STREQ(track_title(disc, 1), "Unnamed Track");
  }
}

TEST(Playlists, TitleLinesNameTheNextTrack) {
  // "#First try" is followed by "#Song Two" before b.mp3, c.mp3 has no title line, and the lone
  // "#" gives d.mp3 an empty title.
  const std::string list =
      "#Song One\n"
      "/m/a.mp3\n"
      "#First try\n"
      "#Song Two\n"
      "/m/b.mp3\r\n"
      "/m/c.mp3\n"
      "#\n"
      "/m/d.mp3\n";
  struct Case {
    bool keep;
    const char* titles[5];  // tracks 1..4, then 5 (beyond the list)
  } cases[] = {
      {true, {"Song One", "Song Two", "/m/c.mp3", "Unnamed Track", "Unnamed Track"}},
      {false, {"Unnamed Track", "Unnamed Track", "Unnamed Track", "Unnamed Track", "Unnamed Track"}},
  };
  // With keep_titles on, the last title line before a track names it, a track without one shows
  // its path, and an empty title gives "Unnamed Track". With it off, every track is unnamed. Title
  // lines are not tracks, so the list holds 4.
  for (const Case& c : cases) {
    LibraryDrive drive;
    drive.disc(1, list);
    // The global switch is set before each pl_init.
    keep_titles = c.keep;
    pl_init();
    ASSERT_EQ(num_discs(), 1);
    ASSERT_EQ(disc_track_count(1), 4);
    for (int t = 1; t <= 5; ++t) EXPECT_STREQ(track_title(1, t), c.titles[t - 1]) << c.keep << " " << t;
    // The carriage return of the line end is not part of the file name.
    EXPECT_STREQ(track_file(1, 2), "/m/b.mp3");
    EXPECT_STREQ(track_file(1, 5), "/dev/null");
  }
}

TEST(Playlists, CountLinesCountsEveryReadOfFiveHundredTwelveBytes) {
  LibraryDrive drive;
  // The 600-character line is longer than one 512-byte read.
  drive.write("/dos/a.m3u", "#t\n/a\n\n#u\n" + std::string(600, 'x') + "\n");
  EXPECT_EQ(count_track_lines("/dos/a.m3u"), 4);
  // A missing file counts 0 lines.
  EXPECT_EQ(count_track_lines("/dos/missing.m3u"), 0);
}

TEST(Playlists, StoredCountDecidesHowManyLinesAreTracks) {
  LibraryDrive drive;
  // The settings claim 3 tracks: extra lines are ignored, and a shorter
  // list plays /dev/null for the rest.
  drive.disc(1, "/m/1\n/m/2\n/m/3\n/m/4\n/m/5\n", "num_tracks=3\n");
  drive.disc(2, "/m/1\n", "num_tracks=3\n");
  pl_init();
  EXPECT_EQ(disc_track_count(1), 3);
  EXPECT_STREQ(track_file(1, 3), "/m/3");
  EXPECT_STREQ(track_file(1, 4), "/dev/null");
  EXPECT_EQ(disc_track_count(2), 3);
  EXPECT_STREQ(track_file(2, 1), "/m/1");
  EXPECT_STREQ(track_file(2, 2), "/dev/null");
  EXPECT_STREQ(track_file(2, 3), "/dev/null");
}

TEST(Playlists, UnbelievableStoredCountsAreCounted) {
  // A negative claim, 10000, the largest int and a value too big for any int are all replaced by
  // counting the list's 2 tracks.
  for (const char* claim : {"-1", "10000", "2147483647", "99999999999999"}) {
    LibraryDrive drive;
    drive.disc(1, "/m/1\n/m/2\n", std::string("num_tracks=") + claim + "\n");
    pl_init();
    EXPECT_EQ(disc_track_count(1), 2) << claim;
    EXPECT_STREQ(track_file(1, 2), "/m/2") << claim;
  }
}

TEST(Playlists, MissingFiles) {
  LibraryDrive drive;
  // Only settings exist for disc 1, claiming 2 tracks and a title.
  drive.write(P + "p0.pbx", "playlist_title=Only settings\nnum_tracks=2\n");
  drive.disc(2, "/m/x\n");
  // Profiles.ini makes three discs known even though disc 3 has no files.
  drive.write("/dos/data/Profiles/Profiles.ini", "[Default]\nnum_discs=3\n");
  pl_init();
  // Settings without a track list: the disc exists, its tracks are /dev/null.
  EXPECT_TRUE(disc_exists(1));
  EXPECT_EQ(load_disc_info(1), 1);
  EXPECT_STREQ(disc_title(1), "Only settings");
  EXPECT_EQ(disc_track_count(1), 2);
  EXPECT_STREQ(track_file(1, 1), "/dev/null");
  // A track list without settings: no title, bookmarks off, in random play.
  EXPECT_STREQ(disc_title(2), "Unnamed Disc");
  EXPECT_EQ(bookmarks_enabled(2), 0);
  // Neither file.
  EXPECT_FALSE(disc_exists(3));
  EXPECT_EQ(load_disc_info(3), 0);
  EXPECT_STREQ(disc_title(3), "Empty Disc");
  // Loading tracks for disc 3 still succeeds, and its only track is /dev/null.
  EXPECT_EQ(load_disc_tracks(3), 1);
  EXPECT_STREQ(track_file(3, 1), "/dev/null");
}

TEST(Playlists, CutTracksChainAndEndMarkersClear) {
  // The database knows each file's length; the scanning path reads it.
  const std::string db =
      "/m/live.mp3\tLive\tA\tB\tG\t240\t0\t1\n"
      "/m/other.mp3\tOther\tA\tB\tG\t300\t0\t2\n"
      "/m/three.mp3\tThree\tA\tB\tG\t90\t0\t3\n";
  struct Case {
    const char* list;
    int ends[4];
    int lengths[4];
  } cases[] = {
      // Pieces that follow each other within a second play through.
      {"/m/live.mp3\t0\t120\n/m/live.mp3\t121\t240\n", {0, 0}, {120, 119}},
      // A gap keeps the end; the last end equals the file's length: 0.
      {"/m/live.mp3\t0\t120\n/m/live.mp3\t125\t240\n", {120, 0}, {120, 115}},
      // The chain runs backwards over any number of pieces.
      {"/m/three.mp3\t0\t30\n/m/three.mp3\t30\t60\n/m/three.mp3\t61\t80\n", {80, 80, 80}, {30, 30, 19}},
      // An end at the file's length before another file: play to the end.
      {"/m/other.mp3\t10\t300\n/m/live.mp3\t0\t100\n", {0, 100}, {290, 100}},
      // Case does not matter for the file; a missing end plays to the end.
      {"/M/Live.MP3\t0\t50\n/m/live.mp3\t50\n", {0, 0}, {50, 0}},
      // Negative values read as 0.
      {"/m/three.mp3\t-5\t-7\n", {0}, {0}},
  };
  // In the first case, piece 2 starts at 121, one second after piece 1 ends at 120, so piece 1's
  // end becomes 0 while its length stays 120. Piece 2 runs 240 - 121 = 119, and its end, 240, is
  // the file's length, so it reads 0.
  for (const Case& c : cases) {
    LibraryDrive drive;
    drive.write("/dos/data/tracks.db", db);
    drive.disc(1, c.list);
    pl_init();
    int n = disc_track_count(1);
    // In the three-piece case every gap is under a second, so pieces 1 and 2 take piece 3's end of
    // 80. Their lengths stay 30, 30 and 80 - 61 = 19.
    for (int t = 1; t <= n; ++t) {
      EXPECT_EQ(track_end(1, t), c.ends[t - 1]) << c.list << " track " << t;
      EXPECT_EQ(disc_piece_length(1, t), c.lengths[t - 1]) << c.list << " track " << t;
    }
  }
}

TEST(Playlists, StartsAndEndsWithoutColumnsAreZero) {
  LibraryDrive drive;
  // Track 2 carries start 30 and end 90, and track 1 has no extra columns.
  drive.disc(1, "/m/a\n/m/b\t30\t90\n");
  drive.disc(2, "/m/a\n");
  pl_init();
  EXPECT_EQ(track_start(1, 1), 0);
  EXPECT_EQ(track_start(1, 2), 30);
  EXPECT_EQ(track_end(1, 2), 90);
  EXPECT_EQ(track_start(2, 1), 0);
  EXPECT_EQ(track_end(2, 1), 0);
  // A track past the list and a disc that does not exist both give 0.
  EXPECT_EQ(track_end(1, 3), 0);
  EXPECT_EQ(track_end(3, 1), 0);
}

TEST(Playlists, DiscSettingsSwitches) {
  struct Case {
    const char* pbx;
    int in_mag_random;
    int bookmarks;
  } cases[] = {
      {"", 1, 0},
      {"mag_random=0\n", 0, 0},
      {"mag_random=off\n", 0, 0},
      {"mag_random=true\n", 0, 0},
      {"mag_random=\n", 0, 0},
      {"mag_random=1\n", 1, 0},
      {"bookmark=on\n", 1, 1},
      {"bookmark=true\n", 1, 1},
      {"bookmark=2\n", 1, 1},
      {"bookmark=yes\n", 1, 0},
      {"bookmark=0\n", 1, 0},
  };
  int disc = 0;
  LibraryDrive drive;
  // With check_mag_random on, a missing mag_random or "1" keeps a disc in random play, while 0,
  // off, true or an empty value take it out. Bookmarks are on for on, true and 2, but off for yes
  // and 0.
  drive.write("/dos/data/Profiles/Profiles.ini", "[Default]\ncheck_mag_random=on\n");
  // Each settings file starts with x=1, so even the empty case writes a non-empty file.
  for (const Case& c : cases) drive.disc(++disc, "/m/a\n", std::string("x=1\n") + c.pbx);
  pl_init();
  ASSERT_EQ(num_discs(), disc);
  disc = 0;
  for (const Case& c : cases) {
    ++disc;
    EXPECT_EQ(disc_in_mag_random(disc), c.in_mag_random) << c.pbx;
    EXPECT_EQ(bookmarks_enabled(disc), c.bookmarks) << c.pbx;
  }
}

TEST(Playlists, CorruptTrackListShowsAsCorruptDisc) {
  LibraryDrive drive;
  drive.disc(1, "/m/a\n");
  drive.write(P + "p0.m3u", "/m/a\n/m/evil\n");  // changed after signing
  drive.write(P + "p0.pbx", "playlist_title=Fine\nnum_tracks=2\n");
  drive.write(P + "p1.m3u", "");  // empty: nothing to check
  drive.write("/dos/data/Profiles/Profiles.ini", "[Default]\nnum_discs=2\n");
  pl_init();
  // The exact report expected on standard output for each check of disc 1.
  const std::string line = "Corrupt " + P + "p0.m3u\n";
  testing::internal::CaptureStdout();
  EXPECT_STREQ(m3u_path(1), "/dev/null");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), line);
  // A corrupt list shows 0 tracks even though the settings claim 2.
  EXPECT_STREQ(disc_title(1), "Corrupt Disc");
  EXPECT_EQ(disc_track_count(1), 0);
  EXPECT_STREQ(track_file(1, 1), "/dev/null");
  // Checked again, and reported again, on every later call.
  testing::internal::CaptureStdout();
  EXPECT_STREQ(m3u_path(1), "/dev/null");
  EXPECT_TRUE(disc_exists(1));
  // m3u_path and disc_exists each checked the list, so the report appears twice.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), line + line);

  testing::internal::CaptureStdout();
  // An empty list is not reported as corrupt, and its disc shows as empty.
  EXPECT_EQ(std::string(m3u_path(2)), P + "p1.m3u");
  EXPECT_EQ(disc_track_count(2), 0);
  EXPECT_STREQ(disc_title(2), "Empty Disc");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

class Bookmarks : public testing::Test {
 protected:
  void SetUp() override {
    // Disc 1 keeps bookmarks, and disc 2, written without settings, does not.
    drive.disc(1, "/m/a\n/m/b\n", "bookmark=on\n");
    drive.disc(2, "/m/a\n");
    pl_init();
  }
  LibraryDrive drive;
};

TEST_F(Bookmarks, WrittenWholeAndReadBack) {
  // The file holds the track and the seconds as two little-endian 32-bit values.
  EXPECT_EQ(write_bookmark(1, 2, 75), 1);
  EXPECT_EQ(drive.root.read(P + "p0.bmk"), LibraryDrive::le32({2, 75}));
  // No temporary file is left behind after a successful write.
  EXPECT_FALSE(drive.root.exists(P + "p0.bmk.tmp"));
  int t = 0, s = 0;
  EXPECT_EQ(read_bookmark(1, &t, &s), 1);
  EXPECT_EQ(t, 2);
  EXPECT_EQ(s, 75);
  // Overwriting replaces the whole file.
  EXPECT_EQ(write_bookmark(1, 1, 3), 1);
  EXPECT_EQ(drive.root.read(P + "p0.bmk"), LibraryDrive::le32({1, 3}));
}

TEST_F(Bookmarks, StoredValuesAreMadePlayable) {
  // Track 0 is raised to track 1, and negative seconds to 0.
  drive.write_le32(P + "p0.bmk", {0, -5});
  int t = 9, s = 9;
  EXPECT_EQ(read_bookmark(1, &t, &s), 1);
  EXPECT_EQ(t, 1);
  EXPECT_EQ(s, 0);
}

TEST_F(Bookmarks, ShortFileHoldsNoBookmark) {
  std::string whole = LibraryDrive::le32({2, 40});
  // Every length from 0 to 7 bytes is too short for both values, so reading fails and leaves both
  // outputs as they were.
  for (size_t n = 0; n < whole.size(); ++n) {
    drive.write(P + "p0.bmk", whole.substr(0, n));
    int t = 7, s = 7;
    EXPECT_EQ(read_bookmark(1, &t, &s), 0) << n;
    EXPECT_EQ(t, 7);
    EXPECT_EQ(s, 7);
  }
}

TEST_F(Bookmarks, RememberedBookmarkComesFirst) {
  drive.write_le32(P + "p0.bmk", {2, 40});
  // Track 0 and negative seconds are refused and nothing is remembered, so the file's track 2 is
  // still read.
  EXPECT_EQ(remember_bookmark(1, 0, 10), 0);
  EXPECT_EQ(remember_bookmark(1, 1, -1), 0);
  int t = 0, s = 0;
  ASSERT_EQ(read_bookmark(1, &t, &s), 1);
  EXPECT_EQ(t, 2);
  // A remembered bookmark is then returned instead of the file's.
  EXPECT_EQ(remember_bookmark(1, 1, 12), 1);
  ASSERT_EQ(read_bookmark(1, &t, &s), 1);
  EXPECT_EQ(t, 1);
  EXPECT_EQ(s, 12);
  // A rebuilt table forgets it.
  pl_free();
  pl_init();
  ASSERT_EQ(read_bookmark(1, &t, &s), 1);
  EXPECT_EQ(t, 2);
}

TEST_F(Bookmarks, OnlyForDiscsThatKeepThem) {
  int t = 0, s = 0;
  // Disc 2 does not keep bookmarks, so remembering and writing are refused and no p1.bmk appears.
  EXPECT_EQ(remember_bookmark(2, 1, 1), 0);
  EXPECT_EQ(write_bookmark(2, 1, 1), 0);
  EXPECT_FALSE(drive.root.exists(P + "p1.bmk"));
  EXPECT_EQ(read_bookmark(2, &t, &s), 0);
  // Disc 3 does not exist.
  EXPECT_EQ(read_bookmark(3, &t, &s), 0);
  // A null output pointer makes the read fail.
  EXPECT_EQ(read_bookmark(1, nullptr, &s), 0);
  EXPECT_EQ(read_bookmark(1, &t, nullptr), 0);
  // No file yet.
  EXPECT_EQ(read_bookmark(1, &t, &s), 0);
}

TEST_F(Bookmarks, FailedWriteReportsFailureAndKeepsOldFile) {
  drive.write_le32(P + "p0.bmk", {2, 40});
  // A folder in the way of the temporary file.
  mkdir(drive.root.path(P + "p0.bmk.tmp").c_str(), 0755);
  EXPECT_EQ(write_bookmark(1, 1, 1), 0);
  EXPECT_EQ(drive.root.read(P + "p0.bmk"), LibraryDrive::le32({2, 40}));
}

}  // namespace
