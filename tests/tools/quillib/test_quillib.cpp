// The library builder on drives that already hold things: real music files
// it scans, profiles it did not build, bookmarks, and texts longer than the
// box reads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <sys/wait.h>

#include "tests/support/drive.h"
#include "tests/support/launcher.h"
#include "tests/support/run.h"
#include "tests/support/temp_root.h"
#include "tests/tools/quillib/audio_files.h"
#include "tools/quillib/builder.h"
#include "tools/quillib/limits.h"

namespace fs = std::filesystem;

namespace {

// Builds libraries into a TempRoot's /dos and checks the files a player reads back. The scan test
// runs the quillib program on real files, the others call build_library through build() with plans
// from track() and plan_of(). Results are read as tab-separated tracks.db lines via lines_of, and
// as count files via le32s, where the expected vectors show a category count followed by one track
// count per category, as in {1, 3} for one genre of three tracks. snapshot() compares whole
// folders byte for byte.
std::string quillib() { return launch_command(binary_dir() + "/tools/quillib/quillib"); }

// Every file under a folder with its bytes.
std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out[e.path().string()] = read_file(e.path().string());
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

std::vector<int32_t> le32s(const std::string& bytes) {
  std::vector<int32_t> out;
  // A trailing group of fewer than four bytes is dropped.
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    uint32_t v = 0;
    // Bytes are taken from the fourth down to the first, so the first byte lands lowest: 01 00 00
    // 00 gives 1.
    for (int k = 3; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(bytes[i + static_cast<size_t>(k)]);
    out.push_back(static_cast<int32_t>(v));
  }
  return out;
}

LibTrack track(const std::string& path, const std::string& title, const std::string& artist = "Band",
               const std::string& album = "Album", const std::string& genre = "Pop") {
  LibTrack t;
  t.path = path;
  t.title = title;
  t.artist = artist;
  t.album = album;
  t.genre = genre;
  // Fixed length and number keep every track complete, so only the field under test varies.
  t.length = 100;
  t.number = 1;
  return t;
}

// Playlists given as lists of track indexes.
LibraryPlan plan_of(const std::vector<LibTrack>& tracks, const std::vector<std::vector<int>>& lists,
                    const std::string& profile = "Default") {
  LibraryPlan p;
  p.tracks = tracks;
  p.profile = profile;
  for (size_t i = 0; i < lists.size(); ++i) {
    LibPlaylist pl;
    pl.title = "List " + std::to_string(i + 1);
    // Each entry points at a track by its index in p.tracks; the other two fields are left at -1.
    for (int t : lists[i]) pl.entries.push_back({t, -1, -1});
    p.playlists.push_back(pl);
  }
  return p;
}

void build(const TempRoot& root, const LibraryPlan& plan) {
  BuildOptions o;
  o.key_path = default_key_path();
  o.quiet = true;
  std::string error;
  // ASSERT inside a void helper ends only this helper, so the calling test goes on and reports its
  // own failures too.
  ASSERT_TRUE(build_library(plan, root.path("/dos"), o, &error)) << error;
}

TEST(QuillibScan, LeavesRealMusicFilesByteForByteAndReadsTheirTags) {
  TempRoot root;
  const std::string album = root.path("/dos/music/Path Artist/Path Album/");
  make_dirs(album);
  struct File {
    const char* name;
    std::string bytes;
    Tags tags;  // empty title: left untagged
  } files[] = {
      {"01 one.mp3", mp3_frames(40), {"Erste", "Tag Artist", "Tag Album", "", 1}},
      {"02 two.wav", wav_tone(8000, 1, 8000), {"Zweite", "Tag Artist", "Tag Album", "Unknown Genre", 2}},
      {"03 three.mp3", mp3_frames(20), {}},
      {"cover.jpg", "not audio", {}},
  };
  for (const File& f : files) {
    write_file(album + f.name, f.bytes);
    // Files with an empty title get no tags and must be named from their path.
    if (!f.tags.title.empty()) {
      ASSERT_TRUE(write_tags(album + f.name, f.tags)) << f.name;
    }
  }
  std::map<std::string, std::string> before = snapshot(root.path("/dos/music"));

  ASSERT_EQ(run(quillib() + " scan --make-files --music " + root.path("/dos/music") + " --out " +
                root.path("/dos")),
            0);
  // Scanning may write only under /dos/data; the music folder must stay byte for byte as it was.
  EXPECT_EQ(snapshot(root.path("/dos/music")), before);

  std::vector<std::string> db = lines_of(root.read("/dos/data/tracks.db"));
  // Three lines for four files: cover.jpg is not audio and gets no row.
  ASSERT_EQ(db.size(), 3u);
  // rfind at position 0 is a prefix test, so the fields after the album are not checked.
  EXPECT_EQ(db[0].rfind("/dos/music/Path Artist/Path Album/01 one.mp3\tErste\tTag Artist\tTag Album\t", 0), 0u)
      << db[0];
  EXPECT_EQ(db[1].rfind("/dos/music/Path Artist/Path Album/02 two.wav\tZweite\tTag Artist\tTag Album\t", 0), 0u)
      << db[1];
  // Untagged: names from the path.
  EXPECT_EQ(db[2].rfind("/dos/music/Path Artist/Path Album/03 three.mp3\tthree\tPath Artist\tPath Album\t", 0),
            0u)
      << db[2];
  // No genre and "Unknown Genre" are one genre: one category of three.
  EXPECT_EQ(le32s(root.read("/dos/data/Profiles/Default/Genres/num_tracks.db")), (std::vector<int32_t>{1, 3}))
      << root.read("/dos/data/genre.db");
}

TEST(QuillibLimits, EveryLineFitsWhatTheDaemonReads) {
  TempRoot root;
  std::string long_path = "/dos/music/" + std::string(600, 'p') + ".mp3";
  // Two-byte characters, so a cut at a fixed byte count would split one.
  std::string umlauts;
  // 300 two-byte characters make 600 bytes.
  for (int i = 0; i < 300; ++i) umlauts += "\xC3\xA4";
  std::vector<LibTrack> tracks = {
      track("/dos/music/a.mp3", std::string(600, 't'), umlauts, std::string(700, 'b'), std::string(100, 'g')),
      track(long_path, "Left out"),
      track("/dos/music/" + std::string(MAX_PATH_BYTES - 15, 'q') + ".mp3", umlauts, umlauts, umlauts, umlauts),
  };
  build(root, plan_of(tracks, {{0, 1, 2}}));

  std::vector<std::string> db = lines_of(root.read("/dos/data/tracks.db"));
  // Track 1's path is far over MAX_PATH_BYTES, so it must be dropped while track 2, fifteen bytes
  // under the limit before its folder and extension, stays.
  ASSERT_EQ(db.size(), 2u) << "the track whose path does not fit is left out";
  for (const std::string& l : db) {
    EXPECT_LE(l.size(), 1022u);
    // Every field cut at a character boundary: no lone lead byte at a tab.
    for (size_t i = 1; i < l.size(); ++i)
      if (l[i] == '\t') {
        // 0xC3 is the lead byte of the two-byte umlauts, so finding it just before a tab means a
        // character was cut in half.
        EXPECT_NE(static_cast<unsigned char>(l[i - 1]), 0xC3u) << l.substr(0, 40);
      }
  }
  // The 600-byte title must be cut to exactly MAX_TITLE_BYTES, not dropped.
  EXPECT_NE(db[0].find("\t" + std::string(MAX_TITLE_BYTES, 't') + "\t"), std::string::npos);
  std::vector<std::string> m3u = lines_of(root.read("/dos/data/Profiles/Default/p0.m3u"));
  ASSERT_EQ(m3u.size(), 4u);
  for (const std::string& l : m3u) EXPECT_LE(l.size(), 510u);
  // Only the two kept tracks are counted, not the three in the plan.
  EXPECT_EQ(le32s(root.read("/dos/data/Profiles/Default/num_tracks.db")), (std::vector<int32_t>{2}));
}

TEST(QuillibLimits, CutsAtCharacterBoundaries) {
  struct Case {
    std::string text;
    size_t max;
    std::string expect;
  } cases[] = {
      {"abc", 5, "abc"},
      {"abcdef", 3, "abc"},
      {"ab\xC3\xA4", 3, "ab"},
      {"a\xE2\x82\xAC" "b", 3, "a"},
      {"ab  cd", 4, "ab"},
  };
  // "ab\xC3\xA4" at 3 gives "ab" because the two-byte character would straddle the limit, and "ab
  // cd" at 4 gives "ab" because blanks left at the cut are trimmed.
  for (const Case& c : cases) EXPECT_EQ(cut_utf8(c.text, c.max), c.expect) << c.text;
  // An empty string means the name is accepted; anything else is the reason it is not.
  for (const std::string& bad : {std::string(), std::string("a/b"), std::string(".."), std::string("x]"),
                                 std::string(MAX_PROFILE_BYTES + 1, 'k')})
    EXPECT_NE(profile_name_problem(bad), "") << bad;
  EXPECT_EQ(profile_name_problem("Kids 2"), "");
}

TEST(QuillibProfiles, ASecondProfileLeavesTheFirstAsItWas) {
  TempRoot root;
  std::vector<LibTrack> adult = {track("/dos/music/a1.mp3", "A1"), track("/dos/music/a2.mp3", "A2"),
                                 track("/dos/music/shared.mp3", "Shared", "Both")};
  build(root, plan_of(adult, {{0, 1}, {2, 0}}));
  // What other software or the user put in the profile's section stays.
  root.write("/dos/data/Profiles/Profiles.ini",
             root.read("/dos/data/Profiles/Profiles.ini") + "startup_sound=/dos/hello.wav\n");
  const std::string prof = "/dos/data/Profiles/Default/";
  std::string m3u0 = root.read(prof + "p0.m3u"), m3u1 = root.read(prof + "p1.m3u");

  std::vector<LibTrack> kids = {track("/dos/kids/k1.mp3", "K1", "Kid"), track("/dos/music/shared.mp3", "Shared", "Both")};
  build(root, plan_of(kids, {{0, 1}}, "Kids"));

  std::string ini = root.read("/dos/data/Profiles/Profiles.ini");
  // Building a second profile must not make it the active one.
  EXPECT_EQ(ini.rfind("active_profile=Default\n", 0), 0u) << ini;
  EXPECT_NE(ini.find("[Default]\nnum_discs=2\ncheck_mag_random=on\ncheck_force_random=on\nstartup_sound=/dos/hello.wav\n"),
            std::string::npos)
      << ini;
  EXPECT_NE(ini.find("[Kids]\nnum_discs=1\n"), std::string::npos) << ini;
  EXPECT_EQ(root.read(prof + "p0.m3u"), m3u0);
  EXPECT_EQ(root.read(prof + "p1.m3u"), m3u1);

  // One database of four tracks; every profile's ids name its tracks.
  std::vector<std::string> db = lines_of(root.read("/dos/data/tracks.db"));
  // shared.mp3 is in both plans yet appears once, so the database holds four tracks, not five.
  ASSERT_EQ(db.size(), 4u);
  // Ids are one-based line numbers of tracks.db; an id below 1 maps to "none" so a missing track
  // shows in the failure instead of indexing out of range.
  auto path_of = [&](int32_t id) { return id < 1 ? std::string("none") : db[static_cast<size_t>(id - 1)].substr(0, db[static_cast<size_t>(id - 1)].find('\t')); };
  struct Disc {
    const char* idx;
    std::vector<std::string> paths;
  } discs[] = {
      {"/dos/data/Profiles/Default/p0.idx", {"/dos/music/a1.mp3", "/dos/music/a2.mp3"}},
      {"/dos/data/Profiles/Default/p1.idx", {"/dos/music/shared.mp3", "/dos/music/a1.mp3"}},
      {"/dos/data/Profiles/Kids/p0.idx", {"/dos/kids/k1.mp3", "/dos/music/shared.mp3"}},
  };
  for (const Disc& d : discs) {
    std::vector<std::string> got;
    for (int32_t id : le32s(root.read(d.idx))) got.push_back(path_of(id));
    EXPECT_EQ(got, d.paths) << d.idx;
  }
  // Both profiles see the same categories: artists Band, Both, Kid.
  for (const char* p : {"Default", "Kids"})
    EXPECT_EQ(le32s(root.read(std::string("/dos/data/Profiles/") + p + "/Artists/num_tracks.db")),
              (std::vector<int32_t>{3, 2, 1, 1}))
        << p;
}

TEST(QuillibProfiles, ARebuildDropsStaleDiscsAndBookmarksOfChangedLists) {
  TempRoot root;
  std::vector<LibTrack> t = {track("/dos/music/1.mp3", "One"), track("/dos/music/2.mp3", "Two"),
                             track("/dos/music/3.mp3", "Three")};
  build(root, plan_of(t, {{0, 1}, {1, 2}, {2}}));
  const std::string prof = "/dos/data/Profiles/Default/";
  // A bookmark for each of the three discs, so the rebuild shows which ones survive.
  for (int d = 0; d < 3; ++d) root.write(prof + "p" + std::to_string(d) + ".bmk", std::string(8, '\1'));

  // List 1 keeps its tracks, list 2 changes from {1, 2} to {2, 1}, and list 3 disappears: order
  // alone counts as a change.
  build(root, plan_of(t, {{0, 1}, {2, 1}}));
  EXPECT_TRUE(root.exists(prof + "p0.bmk")) << "an unchanged list keeps its bookmark";
  EXPECT_FALSE(root.exists(prof + "p1.bmk")) << "a changed list loses its bookmark";
  for (const char* ext : {".m3u", ".pbx", ".idx", ".sig", ".bmk"})
    EXPECT_FALSE(root.exists(prof + "p2" + ext)) << ext;
  EXPECT_EQ(lines_of(root.read("/dos/data/tracks.db")).size(), 3u);
}

TEST(QuillibProfiles, RefusesNamesThatAreNoFolderOrSection) {
  TempRoot root;
  LibraryPlan p = plan_of({track("/dos/music/1.mp3", "One")}, {{0}}, "../escape");
  BuildOptions o;
  std::string error;
  // The options are left at their defaults because the profile name must be refused before
  // anything is written.
  EXPECT_FALSE(build_library(p, root.path("/dos"), o, &error));
  EXPECT_NE(error.find("profile"), std::string::npos) << error;
  EXPECT_FALSE(root.exists("/dos/data/tracks.db"));
}

}  // namespace
