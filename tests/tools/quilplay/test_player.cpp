// quilplay as quild starts it: FILE START [END] as device paths under the
// device root, its environment, its outputs, its reports and its ends. The
// audio is made with sox when the tests start, and every output is checked
// against a decode by sox of the same file.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <thread>

#include "tests/support/audio.h"
#include "tests/support/fake_quild.h"
#include "tests/support/quild_process.h"
#include "tests/support/temp_root.h"
#include "tests/tools/quilplay/player_process.h"

namespace {

class Player : public ::testing::Test {
 protected:
  // One device root for the suite with the music under /dos/music.
  static void SetUpTestSuite() {
    root = new TempRoot;
    make_dirs(root->path("/dos/music"));
    make_tone(music("tone.wav"), 5);
    run_sox(music("tone.wav") + " " + music("tone.flac"));
    run_sox(music("tone.wav") + " " + music("tone.ogg"));
    run_sox(music("tone.wav") + " -C 128 " + music("tone.mp3"));
    // A spoken prompt: mono at 22050 Hz.
    run_sox("-n -r 22050 -c 1 -b 16 " + music("prompt.wav") + " synth 2 sine 300-900");
    for (const char* f : {"tone.wav", "tone.flac", "tone.ogg", "tone.mp3", "prompt.wav"})
      refs[f] = sox_decode(music(f));
  }
  static void TearDownTestSuite() {
    delete root;
    root = nullptr;
    refs.clear();
  }
  static std::string music(const std::string& name) { return root->path("/dos/music/" + name); }
  std::string out_path() const { return root->dir() + "/out.wav"; }
  void TearDown() override { unlink(out_path().c_str()); }

  Pcm read_out() {
    Pcm pcm;
    std::string why;
    EXPECT_TRUE(read_wav(out_path(), &pcm, &why)) << why;
    return pcm;
  }

  static TempRoot* root;
  static std::map<std::string, Pcm> refs;
};
TempRoot* Player::root = nullptr;
std::map<std::string, Pcm> Player::refs;

// Where two runs of samples first differ by more than `tolerance`, or "".
std::string first_difference(const std::vector<int16_t>& got, const std::vector<int16_t>& want,
                             int tolerance) {
  size_t n = got.size() < want.size() ? got.size() : want.size();
  for (size_t i = 0; i < n; ++i)
    if (abs(got[i] - want[i]) > tolerance)
      return "sample " + std::to_string(i) + ": " + std::to_string(got[i]) + " instead of " +
             std::to_string(want[i]);
  return "";
}

TEST_F(Player, PlaysThePartAskedForAsSoxDecodesIt) {
  struct Case {
    const char* file;
    int start, end;  // end 0: to the end of the file
    bool swap;
    int tolerance;   // lossy decoders round differently
    size_t slack;    // frames the two decoders may differ in length (whole file)
  } cases[] = {
      {"tone.wav", 0, 0, false, 0, 0},
      {"tone.flac", 0, 0, false, 0, 0},
      {"tone.flac", 2, 0, false, 0, 0},
      {"tone.flac", 1, 3, false, 0, 0},
      {"tone.flac", 1, 3, true, 0, 0},
      {"tone.ogg", 0, 0, false, 2, 0},
      {"tone.ogg", 2, 4, true, 2, 0},
      // sox's MP3 decoder leaves out the last frame of 1152 samples.
      {"tone.mp3", 0, 0, false, 2, 1152},
      {"tone.mp3", 1, 3, false, 2, 0},
      {"tone.mp3", 3, 0, true, 2, 1152},
      // Mono: nothing to swap.
      {"prompt.wav", 0, 0, true, 0, 0},
      {"prompt.wav", 1, 0, false, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.file) + " " + std::to_string(k.start) + " " + std::to_string(k.end) +
                 (k.swap ? " swapped" : ""));
    std::vector<std::string> args = {"-o", "wav:" + out_path(), "/dos/music/" + std::string(k.file),
                                     std::to_string(k.start)};
    if (k.end) args.push_back(std::to_string(k.end));
    std::vector<std::string> env;
    if (k.swap) env.push_back("SWAP_CHANNELS=1");
    PlayerResult r = run_player(args, env);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const Pcm& ref = refs[k.file];
    Pcm out = read_out();
    ASSERT_EQ(out.rate, ref.rate);
    ASSERT_EQ(out.channels, ref.channels);
    size_t from = static_cast<size_t>(k.start) * static_cast<size_t>(ref.rate);
    size_t to = k.end ? static_cast<size_t>(k.end) * static_cast<size_t>(ref.rate) : ref.frames();
    size_t want_frames = to - from;
    EXPECT_GE(out.frames() + k.slack, want_frames);
    EXPECT_LE(out.frames(), want_frames + k.slack);
    for (int c = 0; c < out.channels; ++c) {
      int from_channel = k.swap && out.channels == 2 ? 1 - c : c;
      EXPECT_EQ(first_difference(out.channel(c), ref.channel(from_channel, from, to), k.tolerance), "")
          << "channel " << c;
    }
  }
}

TEST_F(Player, ReportsTheSecondsPlayedToQuild) {
  struct Case {
    std::vector<std::string> args;
    std::vector<int32_t> seconds;
  } cases[] = {
      {{"-o", "null", "/dos/music/tone.flac", "0"}, {1, 2, 3, 4, 5}},
      {{"-o", "null", "/dos/music/tone.mp3", "2"}, {3, 4, 5}},
      {{"-o", "null", "/dos/music/tone.ogg", "1", "3"}, {2, 3}},
      // At the pace of a sound card, a second is reported once it has been heard.
      {{"-o", "null", "--realtime", "/dos/music/tone.wav", "3"}, {4, 5}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.args[2] + " " + k.args[3]);
    FakeQuild quild;
    PlayerProcess p(k.args);
    int status = p.wait();
    ASSERT_EQ(status, 0) << p.err();
    std::vector<int32_t> seconds;
    for (const Message& m : quild.requests(MSG_SET_TIME)) seconds.push_back(m.seconds);
    EXPECT_EQ(seconds, k.seconds);
    EXPECT_EQ(quild.requests(MSG_REGISTER_PID).size(), 1u);
    if (k.args[2] == "--realtime") {
      EXPECT_GE(p.seconds(), 1.9);
    }
  }
}

TEST_F(Player, SigtermEndsItAtOnceWhateverItWaitsFor) {
  struct Case {
    const char* waiting_for;
    std::vector<std::string> args;
    std::vector<std::string> env;
    bool quild_answers;
  } cases[] = {
      {"the sound card's pace", {"--realtime", "/dos/music/tone.flac", "0"}, {}, true},
      {"quild's answer to a report", {"/dos/music/tone.flac", "0"}, {}, false},
      {"the pause after playing", {"/dos/music/prompt.wav", "0"},
       {"TUNR_SLEEP=60000000", "TUNR_SYNC_AFTER_PLAYING=1"}, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.waiting_for);
    FakeQuild quild;
    if (!k.quild_answers) quild.on(MSG_SET_TIME, [](Message&) { return FakeQuild::Reply::none; });
    std::vector<std::string> args = {"-o", "wav:" + out_path()};
    args.insert(args.end(), k.args.begin(), k.args.end());
    PlayerProcess p(args, k.env);
    // Once the first second has been reported, the player is in the midst.
    ASSERT_TRUE(eventually([&] { return !quild.requests(MSG_SET_TIME).empty(); }, 10000)) << p.err();
    if (std::string(k.waiting_for) == "the pause after playing") {
      ASSERT_TRUE(eventually([&] { return quild.requests(MSG_SET_TIME).size() == 2; }, 10000));
    }
    p.mark();
    kill(p.pid(), SIGTERM);
    EXPECT_EQ(p.wait(5000), 0) << p.err();
    printf("[          ] SIGTERM while waiting for %s: ended after %.1f ms\n", k.waiting_for,
           p.seconds() * 1000);
    // The WAV file is whole up to where the player stopped.
    Pcm out = read_out();
    EXPECT_GT(out.frames(), 0u);
  }
}

TEST_F(Player, AFileThatCannotBePlayedEndsItAtOnceWithOneLine) {
  std::string junk(40000, '\0');
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<char>((i * 7919 + i / 13) & 0xFF);
  write_file(music("junk.mp3"), junk);
  write_file(music("text.wav"), "not a sound\n");
  write_file(music("empty.mp3"), "");
  write_file(music("header.flac"), read_file(music("tone.flac")).substr(0, 3000));
  make_dirs(music("folder.mp3"));
  struct Case {
    const char* file;
    const char* says;
  } cases[] = {
      {"missing.mp3", "No such file or directory"},
      {"junk.mp3", "cannot decode it"},
      {"text.wav", "cannot decode it"},
      {"empty.mp3", "cannot decode it"},
      {"header.flac", "cannot decode it"},
      {"folder.mp3", "not a regular file"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.file);
    PlayerResult r = run_player({"-o", "wav:" + out_path(), "/dos/music/" + std::string(k.file), "0"});
    EXPECT_EQ(r.status, 1);
    std::string line = "quilplay: /dos/music/" + std::string(k.file) + ": ";
    EXPECT_EQ(r.err.compare(0, line.size(), line), 0) << r.err;
    EXPECT_NE(r.err.find(k.says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    // The output was never opened.
    EXPECT_NE(access(out_path().c_str(), F_OK), 0);
  }
}

TEST_F(Player, ADamagedFilePlaysWhatCanBeDecoded) {
  // Cut after about half: the MP3 decoder ends quietly, the FLAC decoder
  // says where it lost the stream.
  struct Case {
    const char* file;
    int status;
    int tolerance;
  } cases[] = {{"tone.mp3", 0, 2}, {"tone.flac", 1, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.file);
    std::string whole = read_file(music(k.file));
    std::string cut = std::string("cut-") + k.file;
    write_file(music(cut), whole.substr(0, whole.size() / 2));
    PlayerResult r = run_player({"-o", "wav:" + out_path(), "/dos/music/" + cut, "0"});
    EXPECT_EQ(r.status, k.status) << r.err;
    Pcm out = read_out();
    const Pcm& ref = refs[k.file];
    EXPECT_GT(out.frames(), ref.frames() / 3);
    EXPECT_LT(out.frames(), ref.frames());
    EXPECT_EQ(first_difference(out.channel(0), ref.channel(0), k.tolerance), "");
  }
}

TEST_F(Player, OutputsThatCannotOpenFailCleanlyAndTheDefaultNeverDoes) {
  write_file(root->path("/dev/dsp"), "");
  struct Case {
    std::string output;
    const char* says;
  } cases[] = {
      {"wav:" + root->dir() + "/no/such/folder/out.wav", "No such file or directory"},
      {"oss", "/dev/dsp: not a sound device"},
      {"oss:/dev/dsp9", "/dev/dsp9: No such file or directory"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.output);
    PlayerResult r = run_player({"-o", k.output, "/dos/music/prompt.wav", "0"});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find(k.says), std::string::npos) << r.err;
  }
  unlink(root->path("/dev/dsp").c_str());

  // No sound card: ALSA without a configuration, no /dev/dsp in the root.
  std::string empty = root->dir() + "/empty.conf";
  write_file(empty, "");
  PlayerProcess p({"/dos/music/prompt.wav", "1"}, {"ALSA_CONFIG_PATH=" + empty});
  EXPECT_EQ(p.wait(), 0);
  EXPECT_NE(p.err().find("playing to nothing in real time"), std::string::npos) << p.err();
  // Real time: the second left of the prompt took a second.
  EXPECT_GE(p.seconds(), 0.95);
}

TEST_F(Player, SyncAfterPlayingWaitsForTheSoundThenSleeps) {
  std::string trace = root->dir() + "/trace";
  PlayerProcess p({"-o", "null", "--realtime", "/dos/music/prompt.wav", "1"},
                  {"TUNR_SYNC_AFTER_PLAYING=1", "TUNR_SLEEP=400000", "QUILPLAY_TRACE=" + trace});
  ASSERT_EQ(p.wait(), 0) << p.err();
  std::map<std::string, long long> at;
  FILE* f = fopen(trace.c_str(), "r");
  ASSERT_NE(f, nullptr);
  int pid = 0;
  char event[16];
  long long ns = 0;
  while (fscanf(f, "%d %15s %lld", &pid, event, &ns) == 3) at[event] = ns;
  fclose(f);
  unlink(trace.c_str());
  ASSERT_EQ(at.size(), 2u);
  // The second left of the prompt is heard, then 0.4 s of pause.
  EXPECT_GE((at["end"] - at["first"]) / 1e9, 1.4);
}

}  // namespace
