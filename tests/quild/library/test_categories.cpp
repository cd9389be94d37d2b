// Category views: grouping of the category databases, the profile's index
// files and their guards, prefix search, display titles and prompts, and
// moving a position between views.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/quild/library/drive.h"

namespace {

// Profile folder prefix; the artists view's index files below are built from it.
const std::string P = PROFILE_DIR;

// Builds one six-column, tab-separated database line with a trailing newline: path, the title "T",
// artist, album, genre and length in seconds. The tests read columns 0, 2, 3 and 4 back as path,
// artist, album and genre.
std::string line(const std::string& path, const std::string& artist, const std::string& album,
                 const std::string& genre = "Rock", int length = 60) {
  return path + "\tT\t" + artist + "\t" + album + "\t" + genre + "\t" + std::to_string(length) + "\n";
}

TEST(Categories, ConsecutiveLinesOfOneNameAndGroupFormACategory) {
  LibraryDrive drive;
  // Artist lines "A" and "a" fall into one category, so names are grouped without regard to case.
  // Category 1 holds /a1 and /a2, and category 2 holds /b1.
  drive.write("/dos/data/artist.db", line("/a1", "A", "X") + line("/a2", "a", "X") + line("/b1", "B", "Y"));
  // All three lines name album X, but /b1 is by B, so the albums view starts a second category
  // after two entries.
  drive.write("/dos/data/album.db", line("/a1", "A", "X") + line("/a2", "A", "X") + line("/b1", "B", "X"));
  pl_init();
  ASSERT_EQ(category_count(VIEW_ARTISTS), 2);
  EXPECT_EQ(category_size(VIEW_ARTISTS, 1), 2);
  EXPECT_EQ(category_size(VIEW_ARTISTS, 2), 1);
  EXPECT_STREQ(category_name(VIEW_ARTISTS, 2), "B");
  EXPECT_STREQ(category_item_path(VIEW_ARTISTS, 1, 2), "/a2");
  // Albums of the same name by different artists are different albums.
  ASSERT_EQ(category_count(VIEW_ALBUMS), 2);
  EXPECT_EQ(category_size(VIEW_ALBUMS, 1), 2);
  // Column 2 of an album entry is its artist.
  EXPECT_STREQ(category_item(VIEW_ALBUMS, 2, 1, 2), "B");
  // No database, no categories; titles never have any.
  EXPECT_EQ(category_count(VIEW_GENRES), 0);
  EXPECT_EQ(category_count(VIEW_TITLES), 0);
  EXPECT_EQ(category_count(VIEW_PLAYLISTS), 0);
  // A view number outside the known views has no categories.
  EXPECT_EQ(category_count(9), 0);
}

TEST(Categories, PromptsAndEmptyLinesAreInNoCategory) {
  LibraryDrive drive;
  // The blank line, the line holding only a carriage return and the line whose path is a spoken
  // prompt under /dos/data/tts are all skipped. That leaves /a1 and /a2 in one category.
  drive.write("/dos/data/artist.db", "\n" + line("/dos/data/tts/A.wav", "A", "X") + line("/a1", "A", "X") +
                                         "\r\n" + line("/a2", "A", "X"));
  pl_init();
  ASSERT_EQ(category_count(VIEW_ARTISTS), 1);
  EXPECT_EQ(category_size(VIEW_ARTISTS, 1), 2);
  EXPECT_STREQ(category_item_path(VIEW_ARTISTS, 1, 1), "/a1");
}

TEST(Categories, LinesThatOtherReadersWouldMangle) {
  LibraryDrive drive;
  // An artist called "null" on the first line still begins a category; an
  // over-long line does not leave its tail behind as an entry; the last
  // line keeps its last column without a line end.
  std::string head = "/long\tT\tnull\tX\tRock\t";
  // Pads the line so the text before the next tab is exactly 2047 characters. The remainder reads
  // like a record by artist X, but the expected count of two categories shows it never becomes
  // one.
  head += std::string(2047 - head.size(), '7');
  drive.write("/dos/data/artist.db", line("/n1", "null", "X") + head + "\tnull\tX\tG\t1\n" +
                                         line("/z1", "Zed", "Y") + "/z2\tT\tZed\tY\tRock\t42");
  pl_init();
  ASSERT_EQ(category_count(VIEW_ARTISTS), 2);
  EXPECT_STREQ(category_name(VIEW_ARTISTS, 1), "null");
  EXPECT_EQ(category_size(VIEW_ARTISTS, 1), 2);
  EXPECT_EQ(category_size(VIEW_ARTISTS, 2), 2);
  EXPECT_EQ(category_item_length(VIEW_ARTISTS, 2, 2), 42);
}

TEST(Categories, LimitsWithoutIndex) {
  LibraryDrive drive;
  std::string db;
  // 2001 lines for one artist, followed by 2000 more artists, show a cap of 2000 entries per
  // category and 2000 categories. Entry 2000 is /big/1999, and with "Aaa" taking one slot the last
  // kept name is B10000 + 1998 = B11998.
  for (int i = 0; i < 2001; ++i) db += line("/big/" + std::to_string(i), "Aaa", "X");
  for (int i = 0; i < 2000; ++i) db += line("/x", "B" + std::to_string(10000 + i), "X");
  drive.write("/dos/data/artist.db", db);
  pl_init();
  EXPECT_EQ(category_count(VIEW_ARTISTS), 2000);
  EXPECT_EQ(category_size(VIEW_ARTISTS, 1), 2000);
  EXPECT_STREQ(category_item_path(VIEW_ARTISTS, 1, 2000), "/big/1999");
  EXPECT_STREQ(category_name(VIEW_ARTISTS, 2000), "B11998");
}

TEST(Categories, DefaultsOutsideTheCategories) {
  LibraryDrive drive;
  // The genre line has only path, title and artist columns, so every other column must come back
  // as its default.
  drive.write("/dos/data/genre.db", "/g1\tT\tA\n");
  pl_init();
  struct Case {
    int c, e, column;
    const char* text;
  } cases[] = {
      {1, 1, 0, "/g1"},           {1, 1, 2, "A"},
      {1, 1, 3, "Unknown Album"}, {1, 1, 4, "Unknown Genre"},
      {1, 1, 5, "Unknown"},       {1, 1, 25, "Unknown"},
      {1, 1, -1, "Unknown"},      {1, 2, 2, "Unknown Artist"},
      {2, 1, 0, "Unknown"},       {0, 1, 3, "Unknown Album"},
      {1, 0, 4, "Unknown Genre"}, {-1, -1, 1, "Unknown"},
  };
  // Out-of-range columns, entries and categories still return text. Column 3 defaults to "Unknown
  // Album", column 4 to "Unknown Genre", column 2 to "Unknown Artist" and every other column to
  // "Unknown".
  for (const Case& c : cases)
    EXPECT_STREQ(category_item(VIEW_GENRES, c.c, c.e, c.column), c.text) << c.c << "/" << c.e << "/" << c.column;
  // Sizes of category 2 and category 0 are zero.
  EXPECT_EQ(category_size(VIEW_GENRES, 2), 0);
  EXPECT_EQ(category_size(VIEW_GENRES, 0), 0);
  // A line without a length column has length 0.
  EXPECT_EQ(category_item_length(VIEW_GENRES, 1, 1), 0);
  // The genres view names a category by its genre column, so a line with no genre gives the genre
  // default as the name.
  EXPECT_STREQ(category_name(VIEW_GENRES, 1), "Unknown Genre");
}

TEST(Categories, PrefixSearchOverSortedNames) {
  LibraryDrive drive;
  drive.write("/dos/data/artist.db", line("/1", "Abba", "X") + line("/2", "Beach", "X") +
                                         line("/3", "Beatles", "X") + line("/4", "Cream", "X"));
  pl_init();
  struct Case {
    const char* text;
    int matches;
    int first;
  } cases[] = {{"Be", 2, 2},     {"be", 2, 2}, {"BEATLES", 1, 3}, {"a", 1, 1}, {"Cream", 1, 4},
               {"Beatlesx", 0, 0}, {"D", 0, 0},  {"0", 0, 0},      {"", 4, 1}};
  // Matching ignores case and counts consecutive categories in sorted order. "Be" matches Beach
  // and Beatles, giving 2 matches from category 2. A text longer than every name matches none and
  // leaves first at 0, and the empty text matches all 4 from category 1.
  for (const Case& c : cases) {
    int first = 0;
    EXPECT_EQ(category_find_prefix(VIEW_ARTISTS, c.text, &first), c.matches) << c.text;
    EXPECT_EQ(first, c.first) << c.text;
  }
  // A null text with a null result pointer gives 0 matches.
  EXPECT_EQ(category_find_prefix(VIEW_ARTISTS, nullptr, nullptr), 0);
}

// A profile index for the artists view over a three-record database.
class IndexedCategories : public testing::Test {
 protected:
  // tracks.db gets three records of lengths 11, 22 and 33. tracks.idx gets the record count
  // followed by each record's byte offset: 0, then r1's size, then r1's size plus r2's.
  void SetUp() override {
    std::string r1 = line("/r1", "Abba", "X", "Pop", 11);
    std::string r2 = line("/r2", "Beach", "Y", "Pop", 22);
    drive.write("/dos/data/tracks.db", r1 + r2 + line("/r3", "Cream", "Z", "Pop", 33));
    int32_t o2 = static_cast<int32_t>(r1.size());
    drive.write_le32("/dos/data/tracks.idx", {3, 0, o2, o2 + static_cast<int32_t>(r2.size())});
    drive.write_le32(A + "alpha.db", alpha());
  }
  // Builds a 26-entry table of first category numbers per letter, where -1 marks a letter with
  // none. The 'e' entry of 0 also lies outside categories 1 to 3.
  static std::vector<int32_t> alpha() {
    std::vector<int32_t> a(26, -1);
    a['a' - 'a'] = 1;
    a['b' - 'a'] = 2;
    a['c' - 'a'] = 3;
    a['d' - 'a'] = 4;  // beyond the count
    a['e' - 'a'] = 0;
    return a;
  }
  LibraryDrive drive;
  // Folder of the artists view's index files inside the profile.
  const std::string A = P + "Artists/";
};

TEST_F(IndexedCategories, EntriesComeFromTheRecordCaches) {
  // num_tracks.db holds the category count, 3, followed by each category's size: 1, 1 and 2.
  drive.write_le32(A + "num_tracks.db", {3, 1, 1, 2});
  // Each n.idx lists the 1-based tracks.db record numbers of category n. Category 3 holds record 3
  // and then record 1, in that order.
  drive.write_le32(A + "1.idx", {1});
  drive.write_le32(A + "2.idx", {2});
  drive.write_le32(A + "3.idx", {3, 1});
  pl_init();
  ASSERT_EQ(category_count(VIEW_ARTISTS), 3);
  EXPECT_STREQ(category_name(VIEW_ARTISTS, 2), "Beach");
  // Entry 2 of category 3 is record 1, so its path is /r1.
  EXPECT_STREQ(category_item_path(VIEW_ARTISTS, 3, 2), "/r1");
  EXPECT_STREQ(category_item(VIEW_ARTISTS, 3, 1, 3), "Z");
  EXPECT_STREQ(category_item(VIEW_ARTISTS, 3, 1, 4), "Pop");
  // Column 1 gives the default here even though the record's title column holds "T".
  EXPECT_STREQ(category_item(VIEW_ARTISTS, 3, 1, 1), "Unknown");
  // The length is the record's own: 33 for /r3.
  EXPECT_EQ(category_item_length(VIEW_ARTISTS, 3, 1), 33);
  // The display title comes from the path /r2.
  EXPECT_STREQ(category_track_title(VIEW_ARTISTS, 2, 1), "r2");
  EXPECT_FALSE(album_of_path("/r1", nullptr, nullptr));
}

TEST_F(IndexedCategories, AlphabetTableFindsTheFirstLetterOnly) {
  // Every category holds one entry here.
  drive.write_le32(A + "num_tracks.db", {3, 1, 1, 1});
  pl_init();
  struct Case {
    const char* text;
    int matches;
    int first;
  } cases[] = {{"a", 1, 1}, {"Beatles", 1, 2}, {"Cx", 1, 3}, {"d", 0, 0}, {"e", 0, 0},
               {"q", 0, 0}, {"Q", 0, 0},       {"1", 0, 0},  {"", 0, 0},  {"\xe4", 0, 0}};
  // Only the first letter's table entry is used, in either case, so "Beatles" and "Cx" succeed on
  // their first letters alone. 'q' is -1, 'd' and 'e' point outside the categories, and a digit,
  // the empty text and a byte above 0x7f are not letters. Each of these gives 0 matches and leaves
  // first at 0.
  for (const Case& c : cases) {
    int first = 0;
    EXPECT_EQ(category_find_prefix(VIEW_ARTISTS, c.text, &first), c.matches) << c.text;
    EXPECT_EQ(first, c.first) << c.text;
  }
}

// Index files that are short or lie: counts are held to what the files
// hold, and missing entries give the defaults.
TEST_F(IndexedCategories, LyingIndexFiles) {
  // Each case gives num_tracks.db, 1.idx, and the expected count, size of category 1 and path of
  // its entry 2. A count of 1000000 is held to the single size present. Negative counts or sizes,
  // a size of 10000, thirty sizes of 9999 and a one-byte count file give 0. A short 1.idx, record
  // 4 of three or record 0 keep the size but yield "Unknown".
  struct Case {
    const char* what;
    std::string counts;
    std::string idx1;
    int categories;
    int size1;
    const char* path1_2;
  } cases[] = {
      {"sound", LibraryDrive::le32({1, 2}), LibraryDrive::le32({1, 2}), 1, 2, "/r2"},
      {"count beyond the file", LibraryDrive::le32({1000000, 2}), LibraryDrive::le32({1, 2}), 1, 2, "/r2"},
      {"negative count", LibraryDrive::le32({-1, 2}), LibraryDrive::le32({1, 2}), 0, 0, "Unknown"},
      {"negative size", LibraryDrive::le32({1, -4}), LibraryDrive::le32({1, 2}), 1, 0, "Unknown"},
      {"short .idx", LibraryDrive::le32({1, 2}), LibraryDrive::le32({1}), 1, 2, "Unknown"},
      {"size no disc can show", LibraryDrive::le32({1, 10000}), LibraryDrive::le32({1, 2}), 1, 0, "Unknown"},
      {"more entries than a library holds", LibraryDrive::le32({30, 9999, 9999, 9999, 9999, 9999, 9999, 9999, 9999, 9999, 9999, 9999, 9999, 9999, 9999, 9999, 9999, 9999, 9999, 9999, 9999, 9999, 9999, 9999, 9999, 9999, 9999, 9999, 9999, 9999, 9999}), LibraryDrive::le32({1, 2}), 0, 0, "Unknown"},
      {"record beyond the database", LibraryDrive::le32({1, 2}), LibraryDrive::le32({1, 4}), 1, 2, "Unknown"},
      {"record 0", LibraryDrive::le32({1, 2}), LibraryDrive::le32({1, 0}), 1, 2, "Unknown"},
      {"cut count", std::string("\x01", 1), LibraryDrive::le32({1, 2}), 0, 0, "Unknown"},
  };
  // Peak memory is sampled once, so no lying count may raise it by MEMORY_JUMP_KIB or more over
  // the whole loop.
  long peak = peak_rss_kib();
  for (const Case& c : cases) {
    // Resetting drops what the previous case loaded, so each pl_init reads the newly written
    // files.
    library_reset_process_state();
    drive.write(A + "num_tracks.db", c.counts);
    drive.write(A + "1.idx", c.idx1);
    pl_init();
    EXPECT_EQ(category_count(VIEW_ARTISTS), c.categories) << c.what;
    EXPECT_EQ(category_size(VIEW_ARTISTS, 1), c.size1) << c.what;
    EXPECT_STREQ(category_item_path(VIEW_ARTISTS, 1, 2), c.path1_2) << c.what;
    // Entry 3 lies past every size these cases allow.
    EXPECT_STREQ(category_item_path(VIEW_ARTISTS, 1, 3), "Unknown") << c.what;
    EXPECT_LT(peak_rss_kib() - peak, MEMORY_JUMP_KIB) << c.what;
  }
}

TEST_F(IndexedCategories, MissingCountsAreTriedAgain) {
  // num_tracks.db does not exist yet, so there are no categories.
  pl_init();
  EXPECT_EQ(category_count(VIEW_ARTISTS), 0);
  drive.write_le32(A + "num_tracks.db", {1, 1});
  // The file is written after pl_init and counted on the next call without a reload, so an absent
  // count file is not remembered as empty.
  EXPECT_EQ(category_count(VIEW_ARTISTS), 1);
}

TEST(Categories, DisplayTitleIsTheFileNameWithoutExtension) {
  LibraryDrive drive;
  // The expected titles fit cutting the whole path at its last dot and then keeping what follows
  // the last slash. For example, /music/Band.Name/track cuts to /music/Band and shows as Band.
  drive.write("/dos/data/genre.db", "/music/Rock/01 Song.mp3\n/music/Band.Name/track\n/music/Song.Name.mp3\nplain\n");
  pl_init();
  EXPECT_STREQ(category_track_title(VIEW_GENRES, 1, 1), "01 Song");
  EXPECT_STREQ(category_track_title(VIEW_GENRES, 1, 2), "Band");
  EXPECT_STREQ(category_track_title(VIEW_GENRES, 1, 3), "Song.Name");
  EXPECT_STREQ(category_track_title(VIEW_GENRES, 1, 4), "plain");
  // Category 2 does not exist, so the default comes back.
  EXPECT_STREQ(category_track_title(VIEW_GENRES, 2, 1), "Unknown");
}

TEST(Categories, AlphabetPrompts) {
  LibraryDrive drive;
  // Album prompts are named after the artist column, and '/' and '?' become spaces: "AC/DC" gives
  // "AC DC" and "Who?" gives "Who ".
  drive.write("/dos/data/album.db", line("/1", "AC/DC", "X") + line("/2", "Who?", "Y"));
  pl_init();
  EXPECT_STREQ(alpha_prompt_file(VIEW_ALBUMS, 1, 1), "/dos/data/tts/AC DC.wav");
  EXPECT_STREQ(alpha_prompt_file(VIEW_ALBUMS, 2, 1), "/dos/data/tts/Who .wav");
  // A category past the end uses the artist default as its name.
  EXPECT_STREQ(alpha_prompt_file(VIEW_ALBUMS, 3, 1), "/dos/data/tts/Unknown Artist.wav");
  // For artists and genres the last argument is a letter, and the prompt is that letter's file
  // under /dos/tts.
  EXPECT_STREQ(alpha_prompt_file(VIEW_ARTISTS, 1, 'm'), "/dos/tts/m.alpha.wav");
  EXPECT_STREQ(alpha_prompt_file(VIEW_GENRES, 1, 'q'), "/dos/tts/q.alpha.wav");
}

TEST(Categories, BadAlbumDatabaseSetting) {
  LibraryDrive drive;
  // With bad_album_db on, the albums come from artist.db and album "Wrong" never appears. The two
  // lines form two albums because their artists differ.
  drive.write("/dos/quilrig.ini", "bad_album_db=on\n");
  drive.write("/dos/data/album.db", line("/x", "A", "Wrong"));
  drive.write("/dos/data/artist.db", line("/1", "A", "Right") + line("/2", "B", "Right"));
  pl_init();
  ASSERT_EQ(category_count(VIEW_ALBUMS), 2);
  EXPECT_STREQ(category_name(VIEW_ALBUMS, 1), "Right");
}

TEST(Categories, ReloadReadsTheCategoriesAgain) {
  LibraryDrive drive;
  drive.write("/dos/data/artist.db", line("/1", "A", "X"));
  pl_init();
  EXPECT_EQ(category_count(VIEW_ARTISTS), 1);
  drive.write("/dos/data/artist.db", line("/1", "A", "X") + line("/2", "B", "X"));
  // The second line counts only after pl_free and a fresh pl_init.
  pl_free();
  pl_init();
  EXPECT_EQ(category_count(VIEW_ARTISTS), 2);
}

TEST(MapPosition, WithoutIndexByFile) {
  LibraryDrive drive;
  drive.write("/dos/data/tracks.db", line("/1", "A", "X", "Pop") + line("/2", "B", "Y", "Rock") +
                                         line("/3", "B", "Y", "Rock") + line("/4", "C", "Z", "Rock"));
  // The artist and genre databases lack /4, and album.db keeps one line per album: /1 for A's X
  // and /3 for B's Y.
  drive.write("/dos/data/artist.db", line("/1", "A", "X", "Pop") + line("/2", "B", "Y", "Rock") +
                                         line("/3", "B", "Y", "Rock"));
  drive.write("/dos/data/album.db", line("/1", "A", "X", "Pop") + line("/3", "B", "Y", "Rock"));
  drive.write("/dos/data/genre.db", line("/1", "A", "X", "Pop") + line("/2", "B", "Y", "Rock") +
                                        line("/3", "B", "Y", "Rock"));
  // Disc 1 lists the files in reverse order and ends with /9, which no database holds.
  drive.disc(1, "/4\n/3\n/2\n/1\n/9\n");
  pl_init();
  // Playlist disc 1 track 2 is /3. Artist B is category 2 with /3 as entry 2, while B's album Y
  // holds only /3, giving entry 1. Mapping within one view returns the position unchanged even
  // when it is out of range. A titles source or an unknown target view fails.
  struct Case {
    int from, disc, track, to;
    bool ok;
    int out_disc, out_track;
  } cases[] = {
      {VIEW_PLAYLISTS, 1, 2, VIEW_ARTISTS, true, 2, 2},
      {VIEW_PLAYLISTS, 1, 2, VIEW_GENRES, true, 2, 2},
      {VIEW_PLAYLISTS, 1, 2, VIEW_ALBUMS, true, 2, 1},
      {VIEW_ARTISTS, 2, 1, VIEW_PLAYLISTS, true, 1, 3},
      {VIEW_GENRES, 1, 1, VIEW_ALBUMS, true, 1, 1},
      // The artist is known but the file is not among its tracks: its last.
      {VIEW_PLAYLISTS, 1, 1, VIEW_GENRES, true, 2, 2},
      // Not found at all.
      {VIEW_PLAYLISTS, 1, 5, VIEW_ARTISTS, true, 1, 1},
      {VIEW_PLAYLISTS, 1, 1, VIEW_ALBUMS, true, 1, 1},
      {VIEW_PLAYLISTS, 0, 3, VIEW_ARTISTS, true, 1, 1},
      {VIEW_ARTISTS, 2, -1, VIEW_PLAYLISTS, true, 1, 1},
      {VIEW_ARTISTS, 7, 3, VIEW_ARTISTS, true, 7, 3},
      {VIEW_TITLES, 1, 1, VIEW_ARTISTS, false, 0, 0},
      {VIEW_PLAYLISTS, 1, 1, 9, false, 0, 0},
  };
  for (const Case& c : cases) {
    int d = 0, t = 0;
    EXPECT_EQ(map_position(c.from, c.disc, c.track, c.to, &d, &t), c.ok)
        << c.from << " " << c.disc << "/" << c.track << " -> " << c.to;
    if (!c.ok) continue;
    EXPECT_EQ(d, c.out_disc) << c.from << " " << c.disc << "/" << c.track << " -> " << c.to;
    EXPECT_EQ(t, c.out_track) << c.from << " " << c.disc << "/" << c.track << " -> " << c.to;
  }
  int d, t;
  // Either null output pointer makes the mapping fail.
  EXPECT_FALSE(map_position(VIEW_PLAYLISTS, 1, 1, VIEW_ARTISTS, nullptr, &t));
  EXPECT_FALSE(map_position(VIEW_PLAYLISTS, 1, 1, VIEW_ARTISTS, &d, nullptr));
  int a = 0, e = 0;
  // /3 belongs to album category 2, while /2 has no line in album.db and is not found.
  EXPECT_TRUE(album_of_path("/3", &a, &e));
  EXPECT_EQ(a, 2);
  EXPECT_FALSE(album_of_path("/2", &a, &e));
}

}  // namespace
