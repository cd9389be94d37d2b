// quillib speak on a small library whose names hold characters that file
// names cannot: every name and prompt becomes a sound file that a decoder
// reads back with sound in it, and a second run leaves them alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

#include "common/spoken_name.h"
#include "tests/support/drive.h"
#include "tests/support/launcher.h"
#include "tests/support/run.h"
#include "tests/support/temp_root.h"

namespace fs = std::filesystem;

namespace {

// The command line that each test extends with a subcommand and its flags, built from the quillib
// binary in the build directory.
std::string quillib() { return launch_command(binary_dir() + "/tools/quillib/quillib"); }

// What decode learns of one file. The zero defaults are what an unreadable file leaves, so a
// failed open fails the format, length and peak checks all at once.
struct Sound {
  int format = 0;  // SF_FORMAT_* major type
  sf_count_t frames = 0;
  int rate = 0;
  double peak = 0;
};

// Decodes the whole file; frames 0 when it cannot be read.
Sound decode(const std::string& path) {
  Sound s;
  SF_INFO info = {};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return s;
  // The mask keeps only the container type and drops the sample encoding, so a file compares equal
  // to SF_FORMAT_WAV or SF_FORMAT_MPEG whatever its bit depth.
  s.format = info.format & SF_FORMAT_TYPEMASK;
  s.rate = info.samplerate;
  // sf_readf_float counts in frames and interleaves the channels, so 4096 frames of stereo need
  // 8192 floats.
  std::vector<float> buf(4096 * static_cast<size_t>(info.channels));
  for (sf_count_t n; (n = sf_readf_float(f, buf.data(), 4096)) > 0;) {
    s.frames += n;
    // The peak runs over every interleaved sample and takes absolute values, so a negative swing
    // counts as much as a positive one; libsndfile normalises float reads to full scale 1.0.
    for (sf_count_t i = 0; i < n * info.channels; ++i)
      s.peak = std::max(s.peak, static_cast<double>(std::abs(buf[static_cast<size_t>(i)])));
  }
  sf_close(f);
  return s;
}

// The path where the daemons look for a name's sound, relative to the drive root; callers put it
// under root.path.
std::string name_file(const std::string& name) {
  char path[512];
  spoken_name_path(name.c_str(), path, sizeof path);
  return path;
}

TEST(QuillibSpeak, MakesReadableSoundForEveryNameAndPrompt) {
  TempRoot root;
  // The names hold '/', ':', '"' and '?', all of which the loop below looks up through
  // spoken_name_path.
  root.write("/lib.tsv",
             "!playlist\tRoad: \"Best\" of?\n"
             "/dos/music/1.mp3\tWho/What?\tAC/DC\tLive: \"Loud\"\tRock\t10\t1\tRoad: \"Best\" of?\n"
             "/dos/music/2.mp3\tIt's \"Quiet\"\tAC:DC\tB-Sides\tRock\t10\t2\tRoad: \"Best\" of?\n");
  // speak works on the library that build writes, so build must come first.
  ASSERT_EQ(run(quillib() + " build --no-sign --tracks " + root.path("/lib.tsv") + " --out " + root.path("/dos")), 0);
  std::string out;
  ASSERT_EQ(run(quillib() + " speak --out " + root.path("/dos"), &out), 0) << out;

  // Each name as the daemons look it up; "AC/DC" and "AC:DC" share a file.
  for (const char* name : {"Road: \"Best\" of?", "Who/What?", "AC/DC", "AC:DC", "Live: \"Loud\"", "It's \"Quiet\"",
                           "B-Sides", "Rock", "Unnamed Disc"}) {
    SCOPED_TRACE(name);
    std::string path = root.path(name_file(name));
    Sound s = decode(path);
    EXPECT_EQ(s.format, SF_FORMAT_WAV) << path;
    // rate / 10 is a tenth of a second: at 22050 Hz that means more than 2205 frames.
    EXPECT_GT(s.frames, s.rate / 10) << "at least a tenth of a second";
    EXPECT_GT(s.peak, 0.05) << "not silence";
  }
  // The shared file for "AC/DC" and "AC:DC", where both the slash and the colon became a space.
  EXPECT_TRUE(root.exists("/dos/data/tts/AC DC.wav"));
  struct Prompt {
    const char* file;
    int format;
  } prompts[] = {{"playlist.mp3", SF_FORMAT_MPEG}, {"artist.mp3", SF_FORMAT_MPEG}, {"album.mp3", SF_FORMAT_MPEG},
                 {"genre.mp3", SF_FORMAT_MPEG},    {"title.mp3", SF_FORMAT_MPEG},  {"cur0.mp3", SF_FORMAT_MPEG},
                 {"br3.mp3", SF_FORMAT_MPEG},      {"help2.mp3", SF_FORMAT_MPEG},  {"beep3.wav", SF_FORMAT_WAV},
                 {"beep4.wav", SF_FORMAT_WAV},     {"q.alpha.wav", SF_FORMAT_WAV}};
  // Prompts may be shorter than names, so only a twentieth of a second is required.
  for (const Prompt& p : prompts) {
    SCOPED_TRACE(p.file);
    Sound s = decode(root.path(std::string("/dos/tts/") + p.file));
    EXPECT_EQ(s.format, p.format);
    EXPECT_GT(s.frames, s.rate / 20);
    EXPECT_GT(s.peak, 0.05);
  }

  // A second run finds everything up to date and rewrites nothing.
  struct stat before, after;
  // Both mtime and inode are compared: a file replaced by a new one changes its inode, and one
  // rewritten in place changes its mtime.
  ASSERT_EQ(stat(root.path("/dos/tts/help2.mp3").c_str(), &before), 0);
  ASSERT_EQ(run(quillib() + " speak --out " + root.path("/dos"), &out), 0) << out;
  EXPECT_NE(out.find(" 0 files made"), std::string::npos) << out;
  ASSERT_EQ(stat(root.path("/dos/tts/help2.mp3").c_str(), &after), 0);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  EXPECT_EQ(before.st_ino, after.st_ino);
}

TEST(QuillibSpeak, RemakesOnlyWhatChangedAndRefusesBadInput) {
  TempRoot root;
  root.write("/lib.tsv", "/dos/music/1.mp3\tOne\tBand\tAlbum\tPop\t10\t1\n");
  ASSERT_EQ(run(quillib() + " build --no-sign --tracks " + root.path("/lib.tsv") + " --out " + root.path("/dos")), 0);
  // Each prompt line reads "file = text", and a tone gives its frequency and length in place of
  // text.
  root.write("/p.txt", "title.mp3 = Title\nbeep3.wav = tone 880 100\n");
  std::string speak = quillib() + " speak --out " + root.path("/dos") + " --prompts " + root.path("/p.txt");
  std::string out;
  ASSERT_EQ(run(speak, &out), 0) << out;
  // Only the title's text changes, so only that one file is remade.
  root.write("/p.txt", "title.mp3 = The title\nbeep3.wav = tone 880 100\n");
  ASSERT_EQ(run(speak, &out), 0) << out;
  EXPECT_NE(out.find(" 1 file made"), std::string::npos) << out;
  // The voice changes speech but not a tone, so the beep stays up to date.
  ASSERT_EQ(run(speak + " --voice de", &out), 0) << out;
  EXPECT_EQ(out.find(" 0 files made"), std::string::npos) << "another voice remakes the speech: " << out;
  EXPECT_NE(out.find(" 1 up to date"), std::string::npos) << "but not the tone: " << out;

  for (const char* bad : {"title.mp3 Title\n", "sub/title.mp3 = Title\n", "beep3.wav = tone 5 100\n",
                          "title.ogg = Title\n"}) {
    root.write("/p.txt", bad);
    EXPECT_EQ(run(speak, &out), 1) << bad;
    EXPECT_NE(out.find("p.txt:1"), std::string::npos) << out;
  }
  root.write("/p.txt", "title.mp3 = Title\n");
  EXPECT_EQ(run(speak + " --voice no-such-voice", &out), 1);
  EXPECT_NE(out.find("no-such-voice"), std::string::npos) << out;
}

TEST(QuillibSpeak, TheDriveCommandSpeaksUnlessToldNot) {
  TempRoot root;
  make_dirs(root.dir() + "/music/Band/Album");
  // The folder and file names are where the drive command must find the disc and track names
  // checked below.
  ASSERT_EQ(run("sox -n -r 22050 -c 1 -b 16 '" + root.dir() + "/music/Band/Album/01 - Opening.wav' synth 1 sine 440"), 0);
  std::string drive = quillib() + " drive --music " + root.dir() + "/music --out " + root.path("/dos");
  std::string out;
  ASSERT_EQ(run(drive + " --no-speak", &out), 0) << out;
  EXPECT_FALSE(root.exists("/dos/tts/help2.mp3"));
  // With --no-speak, neither the prompts nor the names exist yet.
  EXPECT_FALSE(root.exists(name_file("Opening")));
  ASSERT_EQ(run(drive, &out), 0) << out;
  // The prompts that the settings' Audio ID script and menu play, and the
  // names of the disc and its track.
  for (const char* f : {"/dos/tts/menu-voice.mp3", "/dos/tts/help2.mp3", "/dos/tts/about.mp3"})
    EXPECT_GT(decode(root.path(f)).frames, 0) << f;
  for (const char* name : {"Band - Album", "Opening", "Band", "Album"})
    EXPECT_GT(decode(root.path(name_file(name))).frames, 0) << name;
}

}  // namespace
