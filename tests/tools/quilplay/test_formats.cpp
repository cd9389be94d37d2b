// quilplay over what real collections hold: loud lossy files clip the way
// ffmpeg clips instead of wrapping round, float and double samples play at
// their level, a chained Ogg file plays every stream, and a variable-rate
// MP3 without a length header plays to its end. The files are made by sox,
// lame, oggenc, opusenc and ffmpeg when the suite starts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/audio.h"
#include "tests/support/music.h"
#include "tests/support/temp_root.h"
#include "tests/tools/quilplay/player_process.h"

namespace {

class Formats : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root = new TempRoot;
    make_dirs(root->path("/dos/music"));
  }
  static void TearDownTestSuite() {
    delete root;
    root = nullptr;
  }
  static std::string host(const std::string& name) { return root->path("/dos/music/" + name); }
  std::string out_path() const { return root->dir() + "/out.wav"; }
  void TearDown() override { unlink(out_path().c_str()); }

  // Plays a file of /dos/music into the WAV output: the exit status, with
  // the samples and standard error.
  int play(const std::string& name, Pcm* out, std::string* err = nullptr, const std::string& start = "0") {
    PlayerResult r = run_player({"-o", "wav:" + out_path(), "/dos/music/" + name, start});
    if (err) *err = r.err;
    std::string why;
    if (out && !read_wav(out_path(), out, &why)) ADD_FAILURE() << name << ": " << why << " " << r.err;
    return r.status;
  }

  static TempRoot* root;
};
TempRoot* Formats::root = nullptr;

int largest_difference(const std::vector<int16_t>& a, const std::vector<short>& b, size_t from_b = 0) {
  int worst = 0;
  for (size_t i = 0; i < a.size() && i + from_b < b.size(); ++i) worst = std::max(worst, abs(a[i] - b[i + from_b]));
  return worst;
}

TEST_F(Formats, LoudLossyFilesClipAsFfmpegDoesWithoutFlippingSign) {
  // A square wave at 0.98 of full scale: the decoders ring above full
  // scale at every edge.
  make_wav(host("loud.wav"), 3, "square 200 vol 0.98");
  struct Case {
    const char* file;
    const char* ffmpeg_decoder;  // exact decoders, so only the clipping can differ
  } cases[] = {{"loud.ogg", "vorbis"}, {"loud.opus", "libopus"}, {"loud.mp3", ""}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.file);
    encode(host("loud.wav"), host(k.file));
    Pcm out;
    ASSERT_EQ(play(k.file, &out), 0);
    int channels = 0, rate = 0;
    std::vector<short> ref = ffmpeg_decode(host(k.file), &channels, &rate, k.ffmpeg_decoder);
    ASSERT_EQ(out.channels, channels);
    ASSERT_EQ(out.rate, rate);
    size_t at_full_scale = 0, flipped = 0;
    for (size_t i = 0; i < out.samples.size() && i < ref.size(); ++i) {
      if (ref[i] == 32767 || ref[i] == -32768) ++at_full_scale;
      if (abs(ref[i]) > 16384 && (ref[i] < 0) != (out.samples[i] < 0)) ++flipped;
    }
    EXPECT_GT(at_full_scale, 1000u) << "the file must overshoot full scale for this test to mean anything";
    EXPECT_EQ(flipped, 0u);
    // MP3: ffmpeg's own decoder, not libmpg123, so the two differ a little.
    EXPECT_LE(largest_difference(out.samples, ref), std::string(k.file) == "loud.mp3" ? 64 : 1);
    EXPECT_LE(out.frames() > ref.size() / 2 ? out.frames() - ref.size() / 2 : ref.size() / 2 - out.frames(), 1152u);
  }
}

TEST_F(Formats, FloatAndDoubleSamplesPlayAtTheirLevel) {
  for (const char* file : {"float.wav", "double.wav", "float.aiff"}) {
    SCOPED_TRACE(file);
    std::string bits = std::string(file) == "double.wav" ? "64" : "32";
    run_tool("sox -n -r 44100 -c 2 -e floating-point -b " + bits + " " + shell_word(host(file)) +
             " synth 2 sine 440 vol 0.125");
    Pcm out;
    ASSERT_EQ(play(file, &out), 0);
    Pcm ref = sox_decode(host(file));
    ASSERT_EQ(out.frames(), ref.frames());
    int peak = 0;
    for (int16_t s : out.samples) peak = std::max(peak, abs(s));
    EXPECT_NEAR(peak, 4096, 8) << "a sine at an eighth of full scale";
    EXPECT_LE(largest_difference(out.samples, std::vector<short>(ref.samples.begin(), ref.samples.end())), 1);
  }
}

TEST_F(Formats, AChainedOggFilePlaysEveryStream) {
  // Two streams of other tones and lengths, joined as a recorder or cat
  // joins them; each part is compared with ffmpeg's decode of its own file.
  make_wav(host("first.wav"), 2, "sine 440 vol 0.5");
  make_wav(host("second.wav"), 3, "sine 660 vol 0.5");
  struct Case {
    const char* ext;
    const char* decoder;
  } cases[] = {{".ogg", "vorbis"}, {".opus", "libopus"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.ext);
    std::string a = std::string("first") + k.ext, b = std::string("second") + k.ext;
    std::string chain = std::string("chain") + k.ext;
    encode(host("first.wav"), host(a));
    encode(host("second.wav"), host(b));
    write_file(host(chain), read_file(host(a)) + read_file(host(b)));
    int channels = 0, rate = 0;
    std::vector<short> ra = ffmpeg_decode(host(a), &channels, &rate, k.decoder);
    std::vector<short> rb = ffmpeg_decode(host(b), &channels, &rate, k.decoder);

    Pcm whole;
    std::string err;
    ASSERT_EQ(play(chain, &whole, &err), 0) << err;
    EXPECT_EQ(err, "");
    ASSERT_EQ(whole.samples.size(), ra.size() + rb.size());
    EXPECT_LE(largest_difference(std::vector<int16_t>(whole.samples.begin(), whole.samples.begin() + ra.size()), ra), 1);
    EXPECT_LE(largest_difference(std::vector<int16_t>(whole.samples.begin() + ra.size(), whole.samples.end()), rb), 1);

    // From second 3: one second into the second stream.
    Pcm part;
    ASSERT_EQ(play(chain, &part, &err, "3"), 0) << err;
    size_t into_b = static_cast<size_t>(rate) * 3 * 2 - ra.size();
    ASSERT_EQ(part.samples.size(), rb.size() - into_b);
    EXPECT_LE(largest_difference(part.samples, rb, into_b), 1);
  }
}

TEST_F(Formats, AChainThatChangesItsFormatStopsWithALine) {
  make_wav(host("stereo.wav"), 2, "sine 440 vol 0.5");
  make_wav(host("mono.wav"), 2, "sine 660 vol 0.5", 22050, 1);
  encode(host("stereo.wav"), host("stereo.ogg"));
  encode(host("mono.wav"), host("mono.ogg"));
  write_file(host("mixed.ogg"), read_file(host("stereo.ogg")) + read_file(host("mono.ogg")));
  Pcm out;
  std::string err;
  EXPECT_EQ(play("mixed.ogg", &out, &err), 1);
  EXPECT_EQ(out.frames(), 2u * 44100u) << "the first stream is played whole";
  EXPECT_NE(err.find("stream 2 of 2 has 22050 Hz, 1 channel, unlike the first"), std::string::npos) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
  EXPECT_EQ(play("mixed.ogg", nullptr, &err, "3"), 1);
  EXPECT_NE(err.find("cannot play from second 3: stream 2 of 2"), std::string::npos) << err;

  // A file of more streams than are played: the first thousand, then a line.
  make_wav(host("tiny.wav"), 0.05, "sine 440", 48000, 1);
  encode(host("tiny.wav"), host("tiny.opus"));
  std::string tiny = read_file(host("tiny.opus")), many;
  for (int i = 0; i < 1001; ++i) many += tiny;
  write_file(host("many.opus"), many);
  EXPECT_EQ(play("many.opus", &out, &err), 1);
  EXPECT_EQ(out.frames(), 1000u * 2400u);
  EXPECT_NE(err.find("it has 1001 streams; the first 1000 are played"), std::string::npos) << err;
}

TEST_F(Formats, AVariableRateMp3WithoutALengthHeaderPlaysToItsEnd) {
  // Quiet first, so the first frames are small and a length guessed from
  // them is far too short; -t leaves out the frame that tells the length.
  make_wav(host("quiet.wav"), 6, "sine 100 vol 0.001");
  make_wav(host("loud.wav"), 10, "sine 300-3000 vol 0.5");
  run_tool("sox " + shell_word(host("quiet.wav")) + " " + shell_word(host("loud.wav")) + " " + shell_word(host("vbr.wav")));
  encode(host("vbr.wav"), host("vbr.mp3"), "-V 0 -t");
  Pcm out;
  std::string err;
  ASSERT_EQ(play("vbr.mp3", &out, &err), 0) << err;
  int channels = 0, rate = 0;
  std::vector<short> ref = ffmpeg_decode(host("vbr.mp3"), &channels, &rate);
  EXPECT_NEAR(static_cast<double>(out.frames()), static_cast<double>(ref.size() / 2), 2 * 1152.0);
  EXPECT_NEAR(out.frames() / 44100.0, 16.0, 0.1);
}

}  // namespace
