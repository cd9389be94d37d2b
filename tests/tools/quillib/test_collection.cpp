// quillib drive over folders of music as people have them: files made by
// lame, oggenc, opusenc, flac, sox and ffmpeg and tagged by mutagen and
// ffmpeg when the test runs, files that no player plays, damaged files,
// links, and names of every kind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/audio.h"
#include "tests/support/drive.h"
#include "tests/support/launcher.h"
#include "tests/support/music.h"
#include "tests/support/temp_root.h"

namespace fs = std::filesystem;

namespace {

struct Ran {
  int status;
  std::string out, err;
};

Ran run(const std::string& program, const std::string& args, const std::string& cwd = "") {
  char out_name[] = "/tmp/quillib-out-XXXXXX", err_name[] = "/tmp/quillib-err-XXXXXX";
  close(mkstemp(out_name));
  close(mkstemp(err_name));
  std::string cmd = (cwd.empty() ? "" : "cd " + shell_word(cwd) + " && ") + launch_command(program) + " " + args +
                    " >" + out_name + " 2>" + err_name;
  int st = system(cmd.c_str());
  Ran r{WIFEXITED(st) ? WEXITSTATUS(st) : -1, read_file(out_name), read_file(err_name)};
  unlink(out_name);
  unlink(err_name);
  return r;
}

std::string quillib() { return binary_dir() + "/tools/quillib/quillib"; }

// The track database as path -> its line's fields.
std::map<std::string, std::vector<std::string>> database(const TempRoot& root) {
  std::map<std::string, std::vector<std::string>> out;
  std::istringstream in(root.read("/dos/data/tracks.db"));
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string x; std::getline(fields, x, '\t');) f.push_back(x);
    out[f[0]] = f;
  }
  return out;
}

enum Field { PATH, TITLE, ARTIST, ALBUM, GENRE, LENGTH, ZERO, NUMBER };

// A field of a track's line; "(none)" when the track or the field is not there.
std::string field(const std::map<std::string, std::vector<std::string>>& db, const std::string& path, Field f) {
  auto it = db.find(path);
  return it == db.end() || it->second.size() <= static_cast<size_t>(f) ? "(none)" : it->second[f];
}

// The playlist titles of the Default profile, disc by disc.
std::vector<std::string> disc_names(const TempRoot& root) {
  std::vector<std::string> names;
  for (int d = 0; root.exists("/dos/data/Profiles/Default/p" + std::to_string(d) + ".pbx"); ++d) {
    std::string pbx = root.read("/dos/data/Profiles/Default/p" + std::to_string(d) + ".pbx");
    names.push_back(pbx.substr(15, pbx.find('\n') - 15));  // after "playlist_title="
  }
  return names;
}

// Every file under a folder (relative paths), links as links.
std::set<std::string> files_under(const std::string& dir) {
  std::set<std::string> out;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it)
    if (!it->is_directory()) out.insert(fs::relative(it->path(), dir).generic_string());
  return out;
}

class Collection : public ::testing::Test {
 protected:
  void SetUp() override {
    music = root.dir() + "/music";
    make_dirs(music);
    make_wav(root.dir() + "/tone.wav", 2, "sine 440 vol 0.5");
  }
  // Encodes the tone (or `wav`) into music/NAME, tagged with mutagen.
  void add(const std::string& name, const std::map<std::string, std::vector<std::string>>& tags = {},
           const std::string& wav = "") {
    std::string path = music + "/" + name;
    make_dirs(path.substr(0, path.rfind('/')));
    encode(wav.empty() ? root.dir() + "/tone.wav" : wav, path);
    if (!tags.empty()) mutagen_tag(path, tags);
  }
  Ran drive(const std::string& extra = "") {
    return run(quillib(), "drive --no-speak --music " + shell_word(music) + " --out " + shell_word(root.path("/dos")) + " " + extra);
  }

  TempRoot root;
  std::string music;
};

TEST_F(Collection, WhatThePlayerCannotPlayIsLeftOutAndTold) {
  add("Band/Album/01 - One.mp3");
  add("Band/Album/02 - Two.oga");
  add("Band/Album/03 - Three.opus");
  add("Band/Album/04 - Four.flac");
  const std::string album = music + "/Band/Album/";
  run_tool("ffmpeg -nostdin -loglevel error -i " + shell_word(root.dir() + "/tone.wav") + " -c:a aac " +
           shell_word(album + "aac.m4a"));
  run_tool("ffmpeg -nostdin -loglevel error -i " + shell_word(root.dir() + "/tone.wav") + " -c:a aac -f adts " +
           shell_word(album + "raw.aac"));
  run_tool("ffmpeg -nostdin -loglevel error -i " + shell_word(root.dir() + "/tone.wav") + " -c:a wmav2 " +
           shell_word(album + "win.wma"));
  write_file(album + "empty.mp3", "");
  write_file(album + "notes.mp3", "Track list\n1. One\n2. Two\n");
  write_file(album + "tag only.mp3", "");
  mutagen_tag(album + "tag only.mp3", {{"title", {"No sound"}}});
  // What one system leaves beside each file it copied: its own header.
  write_file(album + "._01 - One.mp3", std::string("\x00\x05\x16\x07\x00\x02\x00\x00Mac OS X        ", 24) +
                                           std::string(4000, '\0'));
  write_file(album + "cover.jpg", "\xFF\xD8\xFF\xE0 not really a picture");

  Ran r = drive();
  ASSERT_EQ(r.status, 0) << r.err;
  std::map<std::string, std::vector<std::string>> db = database(root);
  std::set<std::string> listed;
  for (const auto& t : db) listed.insert(t.first);
  EXPECT_EQ(listed, (std::set<std::string>{"/dos/music/Band/Album/01 - One.mp3", "/dos/music/Band/Album/02 - Two.oga",
                                           "/dos/music/Band/Album/03 - Three.opus",
                                           "/dos/music/Band/Album/04 - Four.flac"}));
  for (const char* name : {"aac.m4a", "raw.aac", "win.wma", "empty.mp3", "notes.mp3", "tag only.mp3", "._01 - One.mp3"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(r.err.find("quillib: left out Band/Album/" + std::string(name) + ": the player cannot play it ("),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(root.exists("/dos/music/Band/Album/" + std::string(name))) << "left out, so not copied";
  }
  EXPECT_EQ(r.err.find("cover.jpg"), std::string::npos) << "pictures are not music, and no news";
  EXPECT_NE(r.out.find("quillib: 4 tracks listed, 7 files left out (not playable: 7), 4 copied; 1 other file not music\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(": 4 tracks in 1 playlist (profile Default); 4 tracks in the database\n"), std::string::npos)
      << r.out;
}

TEST_F(Collection, LengthsAreWhatThePlayerPlays) {
  std::string dir = root.dir() + "/made/";
  make_dirs(dir);
  make_wav(dir + "quiet.wav", 6, "sine 100 vol 0.001");
  make_wav(dir + "loud.wav", 14, "sine 300-3000 vol 0.5");
  run_tool("sox " + shell_word(dir + "quiet.wav") + " " + shell_word(dir + "loud.wav") + " " + shell_word(dir + "long.wav"));
  // A variable-rate MP3 without the frame that gives its length.
  add("vbr.mp3", {}, dir + "long.wav");
  run_tool("lame --quiet -V 0 -t " + shell_word(dir + "long.wav") + " " + shell_word(music + "/vbr.mp3"));
  // Files cut off half way, with headers that tell the whole length.
  encode(dir + "long.wav", dir + "whole.mp3", "-b 128");
  encode(dir + "long.wav", dir + "whole.flac");
  for (const char* f : {"whole.mp3", "whole.flac"}) {
    std::string bytes = read_file(dir + f);
    write_file(music + "/cut " + std::string(f).substr(6), bytes.substr(0, bytes.size() / 2));
  }
  // Written to a pipe, so the header never learns the length.
  for (const char* format : {"wav", "flac"})
    run_tool("sh -c " + shell_word("ffmpeg -nostdin -loglevel error -i " + shell_word(dir + "long.wav") + " -f " +
                                   format + " - > " + shell_word(music + "/piped." + format)));
  // Two streams of an Ogg file, 20 and 2 seconds.
  encode(dir + "long.wav", dir + "a.ogg");
  encode(root.dir() + "/tone.wav", dir + "b.ogg");
  write_file(music + "/chain.ogg", read_file(dir + "a.ogg") + read_file(dir + "b.ogg"));

  Ran r = drive();
  ASSERT_EQ(r.status, 0) << r.err;
  std::map<std::string, std::vector<std::string>> db = database(root);
  struct Case {
    const char* file;
    double least, most;  // what the file holds, in seconds
  } cases[] = {{"vbr.mp3", 19.9, 20.2}, {"cut mp3", 9, 11},        {"cut flac", 8, 14},
               {"piped.wav", 20, 20},   {"piped.flac", 20, 20}, {"chain.ogg", 22, 22}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.file);
    std::string device = "/dos/music/" + std::string(k.file);
    ASSERT_TRUE(db.count(device)) << r.err;
    int stored = atoi(field(db, device, LENGTH).c_str());
    // What the player plays of the copy on the drive.
    std::string out = root.dir() + "/played.wav";
    run(binary_dir() + "/tools/quilplay/quilplay", "-o wav:" + shell_word(out) + " " + shell_word(device) + " 0");
    Pcm played;
    std::string why;
    ASSERT_TRUE(read_wav(out, &played, &why)) << why;
    double heard = static_cast<double>(played.frames()) / played.rate;
    EXPECT_NEAR(stored, heard, 1.0);
    EXPECT_GE(heard, k.least);
    EXPECT_LE(heard, k.most);
  }
  EXPECT_NE(r.err.find("note: cut flac: damaged: it plays "), std::string::npos) << r.err;
}

TEST_F(Collection, TagsOfEveryKindGroupAsPeopleMeantThem) {
  // RIFF INFO, the tags WAV files carry, written by ffmpeg.
  add("wav/info.wav");
  ffmpeg_info_tag(music + "/wav/info.wav",
                  {{"title", "Field Recording"}, {"artist", "Tape Club"}, {"album", "Cassettes"}, {"genre", "Ambient"}});
  // A compilation with an album artist (ID3v2.4), and one with the flag
  // alone (Vorbis comments).
  int n = 0;
  for (const char* artist : {"Ana", "Bo", "Cy"})
    add("hits/" + std::to_string(++n) + ".mp3", {{"title", {std::string("Hit by ") + artist}}, {"artist", {artist}},
                                                {"album", {"Summer Hits"}}, {"albumartist", {"Various Artists"}},
                                                {"tracknumber", {std::to_string(n)}}});
  for (const char* artist : {"Dee", "Eve"})
    add(std::string("road/") + artist + ".ogg",
        {{"title", {"Road"}}, {"artist", {artist}}, {"album", {"Road Songs"}}, {"compilation", {"1"}}});
  // One band written three ways, and two genres in one field.
  const char* kinks[] = {"The Kinks", "The Kinks ", " The  Kinks"};
  for (int i = 0; i < 3; ++i)
    add("kinks/" + std::to_string(i) + ".flac", {{"title", {"Song " + std::to_string(i)}}, {"artist", {kinks[i]}},
                                                 {"album", {"  Village   Green "}}, {"genre", {"Rock", "Pop"}}});
  add("multi.mp3", {{"title", {"Both"}}, {"artist", {"Fox"}}, {"genre", {"Rock", "Pop"}}});
  add("cjk.opus", {{"title", {"\xE6\x98\x9F\xE3\x81\xAE\xE6\xAD\x8C \xF0\x9F\x8E\xB5"}}, {"artist", {"Fox"}}});

  Ran r = drive();
  ASSERT_EQ(r.status, 0) << r.err;
  std::map<std::string, std::vector<std::string>> db = database(root);
  const std::vector<std::string>& info = db["/dos/music/wav/info.wav"];
  ASSERT_EQ(info.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(info.begin() + 1, info.begin() + 5),
            (std::vector<std::string>{"Field Recording", "Tape Club", "Cassettes", "Ambient"}));
  for (int i = 0; i < 3; ++i) {
    std::string k = "/dos/music/kinks/" + std::to_string(i) + ".flac";
    EXPECT_EQ(field(db, k, ARTIST), "The Kinks");
    EXPECT_EQ(field(db, k, ALBUM), "Village Green");
    EXPECT_EQ(field(db, k, GENRE), "Rock");
  }
  EXPECT_EQ(field(db, "/dos/music/multi.mp3", GENRE), "Rock");
  EXPECT_EQ(field(db, "/dos/music/cjk.opus", TITLE), "\xE6\x98\x9F\xE3\x81\xAE\xE6\xAD\x8C \xF0\x9F\x8E\xB5");

  std::vector<std::string> discs = disc_names(root);
  std::set<std::string> names(discs.begin(), discs.end());
  EXPECT_EQ(names, (std::set<std::string>{"Fox - Unknown Album", "Tape Club - Cassettes", "The Kinks - Village Green",
                                          "Various Artists - Road Songs", "Various Artists - Summer Hits"}))
      << r.out;
  // Artists: Ana, Bo, Cy, Dee, Eve, Fox, Tape Club, The Kinks (8); albums:
  // one each, the compilations whole.
  auto counts = [&](const char* view) {
    std::string bytes = root.read(std::string("/dos/data/Profiles/Default/") + view + "/num_tracks.db");
    std::vector<int32_t> v(bytes.size() / 4 + 1);
    memcpy(v.data(), bytes.data(), bytes.size() / 4 * 4);
    return v;
  };
  EXPECT_EQ(counts("Artists")[0], 8);
  std::vector<int32_t> albums = counts("Albums");
  EXPECT_EQ(std::multiset<int32_t>(albums.begin() + 1, albums.end() - 1), (std::multiset<int32_t>{1, 2, 2, 3, 3}))
      << "Cassettes, Fox's untitled, Road Songs, Summer Hits, Village Green";
  EXPECT_EQ(counts("Genres")[0], 3) << "Ambient, Rock and the untagged";
}

TEST_F(Collection, NamesFromFilesAndTheirOrder) {
  // Untagged: what the names say. A number is a track number when set
  // apart ("01 - ", "01. ", "01_") or written with a leading zero.
  const char* names[] = {"99 Luftballons.mp3", "0byte.mp3", "01 - Dash.mp3", "02. Dot.mp3", "03_Under.mp3",
                         "04 Zero.mp3"};
  for (const char* f : names) add(std::string("Nena/Hits/") + f);
  for (int i = 1; i <= 12; ++i) add("Tape/Side A/track" + std::to_string(i) + ".ogg");
  Ran r = drive();
  ASSERT_EQ(r.status, 0) << r.err;
  std::map<std::string, std::vector<std::string>> db = database(root);
  struct Case {
    const char* file;
    const char* title;
    const char* number;
  } cases[] = {{"99 Luftballons.mp3", "99 Luftballons", "0"}, {"0byte.mp3", "0byte", "0"},
               {"01 - Dash.mp3", "Dash", "1"},                  {"02. Dot.mp3", "Dot", "2"},
               {"03_Under.mp3", "Under", "3"},                  {"04 Zero.mp3", "Zero", "4"}};
  for (const Case& k : cases) {
    std::string t = "/dos/music/Nena/Hits/" + std::string(k.file);
    EXPECT_EQ(field(db, t, TITLE), k.title);
    EXPECT_EQ(field(db, t, NUMBER), k.number) << k.file;
    EXPECT_EQ(field(db, t, ARTIST), "Nena");
  }
  // The tape's disc in natural order: track1, track2, ... track12.
  std::istringstream m3u(root.read("/dos/data/Profiles/Default/p1.m3u"));
  std::vector<std::string> order;
  for (std::string l; std::getline(m3u, l);)
    if (l[0] == '#') order.push_back(l.substr(1));
  ASSERT_EQ(order.size(), 12u) << root.read("/dos/data/Profiles/Default/p1.pbx");
  for (int i = 0; i < 12; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], "track" + std::to_string(i + 1));
}

TEST_F(Collection, LinksNeverLeadOutOfTheMusicFolder) {
  add("Album/real.mp3");
  make_dirs(root.dir() + "/outside/a/b");
  encode(root.dir() + "/tone.wav", root.dir() + "/outside/a/b/secret.mp3");
  symlink("real.mp3", (music + "/Album/again.mp3").c_str());
  symlink("../../outside/a/b/secret.mp3", (music + "/Album/out.mp3").c_str());
  make_dirs(music + "/x/y/z");
  symlink("../../../../outside/a/b/secret.mp3", (music + "/x/y/z/deep.mp3").c_str());
  symlink("../outside/a", (music + "/folder").c_str());
  symlink("nowhere.mp3", (music + "/Album/broken.mp3").c_str());
  std::set<std::string> outside_before = files_under(root.dir());

  Ran r = drive();
  ASSERT_EQ(r.status, 0) << r.err;
  // Nothing new anywhere but on the drive.
  std::set<std::string> outside_after;
  for (const std::string& f : files_under(root.dir()))
    if (f.compare(0, 4, "dos/") != 0) outside_after.insert(f);
  std::set<std::string> before_not_drive;
  for (const std::string& f : outside_before)
    if (f.compare(0, 4, "dos/") != 0) before_not_drive.insert(f);
  EXPECT_EQ(outside_after, before_not_drive);
  EXPECT_EQ(files_under(root.path("/dos/music")), (std::set<std::string>{"Album/again.mp3", "Album/real.mp3"}));
  // The link inside keeps its own place, as a file of its own on the drive.
  std::map<std::string, std::vector<std::string>> db = database(root);
  EXPECT_EQ(db.size(), 2u);
  EXPECT_EQ(field(db, "/dos/music/Album/again.mp3", TITLE), "again");
  EXPECT_FALSE(fs::is_symlink(root.path("/dos/music/Album/again.mp3")));
  for (const char* told : {"left out Album/out.mp3: a link to ", "left out x/y/z/deep.mp3: a link to ",
                           "left out folder: a link to ", "left out Album/broken.mp3: a link to nothing"})
    EXPECT_NE(r.err.find(told), std::string::npos) << told << "\n" << r.err;
  EXPECT_NE(r.out.find("4 files left out (broken link: 1, link out of the music folder: 3)"), std::string::npos)
      << r.out;

  // Music that lies on the drive: the box opens no links, so none is listed.
  fs::rename(music, root.path("/dos/mine"));
  Ran on_drive = run(quillib(), "drive --no-speak --music " + shell_word(root.path("/dos/mine")) + " --out " +
                                    shell_word(root.path("/dos")));
  ASSERT_EQ(on_drive.status, 0) << on_drive.err;
  EXPECT_NE(on_drive.err.find("left out Album/again.mp3: a link, and the box opens no links"), std::string::npos)
      << on_drive.err;
  EXPECT_TRUE(database(root).count("/dos/mine/Album/real.mp3"));
}

TEST_F(Collection, LeftOutFilesAreNeitherCopiedNorDiscs) {
  add("Good/Album/1.mp3");
  add("Tabbed/Album/a\tb.mp3");
  add("Long/" + std::string(240, 'l') + "/" + std::string(240, 'n') + ".mp3");
  add("tts/Spoken/1.mp3");
  Ran r = drive();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(files_under(root.path("/dos/music")), (std::set<std::string>{"Good/Album/1.mp3", "tts/Spoken/1.mp3"}));
  EXPECT_EQ(database(root).size(), 2u);
  EXPECT_EQ(disc_names(root), (std::vector<std::string>{"Good - Album", "tts - Spoken"}))
      << "no empty disc for the albums left out";
  EXPECT_NE(r.err.find("left out Tabbed/Album/a\tb.mp3: its path holds a tab"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("its path on the drive has 501 bytes; the box reads 480"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("note: /dos/music/tts/Spoken: in a folder named tts"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("quillib: 2 tracks listed, 2 files left out (path too long: 1, tab or line end in the name: 1), "
                       "2 copied\n"),
            std::string::npos)
      << r.out;
}

// The box's drive is a FAT stick: it finds names whatever their case and
// refuses some characters, so names it cannot hold are left out and told.
TEST_F(Collection, NamesAFatStickCannotHoldAreLeftOut) {
  add("Case/Album/Song.mp3");
  add("Case/Album/song.mp3");
  add("Case/album/Other.mp3");  // another folder but for case: one folder on FAT
  add("Odd/Album/What?.mp3");
  add("Odd/Album/a:b.mp3");
  Ran r = drive();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(files_under(root.path("/dos/music")),
            (std::set<std::string>{"Case/Album/Song.mp3", "Case/album/Other.mp3"}));
  EXPECT_NE(r.err.find("left out Case/Album/song.mp3: the same path as Case/Album/Song.mp3 but for case"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("\"What?.mp3\" is no name a FAT stick can hold"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("3 files left out (name a FAT stick cannot hold: 2, same name as another but for case: 1)"),
            std::string::npos)
      << r.out;
}

TEST_F(Collection, ARerunChangesNothingAndLeavesTheBoxFilesAlone) {
  add("A/B/1.flac");
  add("A/B/2.mp3");
  Ran first = drive();
  ASSERT_EQ(first.status, 0) << first.err;
  // A drive of its own gets the box's whole settings: Audio ID and menus.
  EXPECT_EQ(root.read("/dos/quilrig.ini"), read_file(source_dir() + "/tools/quillib/sample/quilrig.ini"));
  // What the box wrote since; what the user changed.
  root.write("/dos/quildlog.log", "ERR0003 2024\n");
  root.write("/dos/quilrig.ini", "announce=1\n");
  Ran again = drive();
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("2 tracks listed, 0 copied, 2 already there"), std::string::npos) << again.out;
  EXPECT_EQ(again.err.find("quildlog"), std::string::npos) << again.err;
  EXPECT_NE(again.err.find("kept " + root.path("/dos/quilrig.ini")), std::string::npos) << again.err;
  EXPECT_EQ(root.read("/dos/quildlog.log"), "ERR0003 2024\n");
  EXPECT_EQ(root.read("/dos/quilrig.ini"), "announce=1\n");
  // A file that differs from the music folder's stays, and is told.
  write_file(music + "/A/B/2.mp3", read_file(music + "/A/B/2.mp3") + "more");
  Ran third = drive();
  EXPECT_NE(third.err.find("kept " + root.path("/dos/music/A/B/2.mp3") + " (it differs from"), std::string::npos)
      << third.err;
  EXPECT_NE(third.out.find("1 already there, 1 kept as it was"), std::string::npos) << third.out;
}

}  // namespace
