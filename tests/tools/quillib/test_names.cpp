// Names as the library keeps them: blanks tidied, numbered names in the
// order people count, and what a file name says of an untagged track.
#include <gtest/gtest.h>

#include "tools/quillib/builder.h"
#include "tools/quillib/file_names.h"
#include "tools/quillib/text.h"

namespace {

// Checks the library's name helpers row by row: tidy_text on blanks, natural_compare on numbered
// names, names_from_path and folder_numbers_its_files on untagged paths, and build_categories on
// grouping into albums and artists. Each row streams its own input into the failure message, so a
// failing row names itself.
TEST(QuillibNames, BlanksAndNaturalOrder) {
  struct Tidy {
    const char* in;
    const char* out;
  } tidy[] = {{"The Kinks", "The Kinks"}, {" The  Kinks ", "The Kinks"}, {"\tA\r\nB\n", "A B"}, {"   ", ""},
              {"\xE3\x80\x80x", "\xE3\x80\x80x"}};  // an ideographic space is the text's own
  // Runs of spaces, tabs and line breaks become one space and the ends are trimmed, so " The
  // Kinks " gives "The Kinks" and an all-blank name gives an empty string.
  for (const Tidy& t : tidy) EXPECT_EQ(tidy_text(t.in), t.out) << t.in;
  // Each list is in order.
  const std::vector<std::vector<std::string>> orders = {
      {"track1", "track2", "track10", "track11", "Track12"},
      {"a", "a1", "a01b", "a1c", "a2"},
      {"Side 9", "side 10", "Side 100"},
      {"", "0", "00", "1", "x"},
  };
  // Every neighbouring pair is checked in both directions, so a compare that gets only one side
  // right still fails; digit runs count by value, so "track2" sorts before "track10".
  for (const auto& order : orders)
    for (size_t i = 0; i + 1 < order.size(); ++i) {
      EXPECT_LT(natural_compare(order[i], order[i + 1]), 0) << order[i] << " < " << order[i + 1];
      EXPECT_GT(natural_compare(order[i + 1], order[i]), 0) << order[i + 1] << " > " << order[i];
    }
  // Case never decides, which is also why "Track12" may follow "track11" in the first list.
  EXPECT_EQ(natural_compare("Track 7", "track 7"), 0);
}

TEST(QuillibNames, WhatAFileNameSays) {
  struct Case {
    const char* path;
    bool numbered_folder;
    const char* title;
    int number;
  } cases[] = {
      {"A/B/99 Luftballons.mp3", false, "99 Luftballons", 0},
      {"A/B/99 Luftballons.mp3", true, "Luftballons", 99},  // every name in its folder is numbered
      {"A/B/01 Intro.mp3", false, "Intro", 1},               // a leading zero numbers
      {"A/B/01 - Intro.mp3", false, "Intro", 1},
      {"A/B/01. Intro.mp3", false, "Intro", 1},
      {"A/B/01_Intro.ogg", false, "Intro", 1},
      {"A/B/7-Seas.flac", false, "Seas", 7},
      {"A/B/0byte.mp3", true, "0byte", 0},
      {"A/B/1984.mp3", true, "1984", 0},
      {"A/B/2000 Light Years.mp3", false, "2000 Light Years", 0},
      {"A/B/01 .mp3", false, "01", 0},
      {"A/B/  Spaced   Out .mp3", false, "Spaced Out", 0},
  };
  // Without a numbered folder a number splits off only with a leading zero or a separator ("01
  // Intro", "7-Seas"); "0byte", "1984" and "01 " keep the whole name because no separator follows
  // or no title would be left.
  for (const Case& k : cases) {
    LibTrack t;
    names_from_path(k.path, k.numbered_folder, &t);
    EXPECT_EQ(t.title, k.title) << k.path;
    EXPECT_EQ(t.number, k.number) << k.path;
    EXPECT_EQ(t.album, "B");
    EXPECT_EQ(t.artist, "A");
  }
  // A single numbered name, as the second check expects, does not make its folder count as
  // numbered.
  EXPECT_TRUE(folder_numbers_its_files({"1 Intro", "2 Song", "10 Outro"}));
  EXPECT_FALSE(folder_numbers_its_files({"99 Luftballons"}));
  EXPECT_FALSE(folder_numbers_its_files({"99 Luftballons", "Irgendwie"}));
}

TEST(QuillibNames, ACompilationIsOneAlbumUnderItsAlbumArtist) {
  LibraryPlan plan;
  auto add = [&](const char* artist, const char* album, const char* album_artist, bool compilation) {
    LibTrack t;
    t.path = "/dos/music/" + std::to_string(plan.tracks.size()) + ".mp3";
    t.title = "T";
    t.artist = artist;
    t.album = album;
    t.album_artist = album_artist;
    t.compilation = compilation;
    plan.tracks.push_back(t);
  };
  add("Ana", "Hits", "Various Artists", false);
  add("Bo", "Hits", "Various Artists", false);
  add("Cy", "Road", "", true);
  add("Dee", "Road", "", true);
  add("Eve", "Solo", "", false);
  add("Fay", "Solo", "", false);  // two artists' albums of one name stay two
  // Hits groups by its shared album artist and Road by its compilation flag, while the two Solo
  // albums split by track artist: four albums, but six artists.
  std::vector<BuiltCategory> albums = build_categories(plan, BUILD_ALBUMS);
  ASSERT_EQ(albums.size(), 4u);
  EXPECT_EQ(albums[0].tracks, (std::vector<int>{0, 1}));
  EXPECT_EQ(albums[1].tracks, (std::vector<int>{2, 3}));
  EXPECT_EQ(build_categories(plan, BUILD_ARTISTS).size(), 6u);
}

}  // namespace
