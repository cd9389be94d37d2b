/*
 * Writes made-up audio for the plan's /dos/ tracks whose files are absent: tune synthesises
 * plucked notes into one float buffer per channel and mixes them to interleaved 16-bit stereo,
 * hash seeds it from the track path so the same path always yields the same tune, and make_tunes
 * encodes it as WAV or MP3 by the file's extension.
 */
#include "tools/quillib/tunes.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "tools/quillib/audio_out.h"

namespace fs = std::filesystem;

namespace {

constexpr int RATE = 44100;

// A plucked string (Karplus-Strong): a burst of noise in a delay line of
// one period, averaged on every pass, so it rings and fades like a string.
void pluck(std::vector<float>* out, size_t at, double hz, double seconds, uint32_t* seed) {
  // Truncated, e.g. 44100 / 196 Hz gives 225 samples; below 2 there is no neighbour to average
  // with.
  size_t period = static_cast<size_t>(RATE / hz);
  if (period < 2) return;
  std::vector<float> line(period);
  for (float& v : line) {
    *seed = *seed * 1664525u + 1013904223u;
    // Noise in [-1, 1] in steps of 0.001, drawn from the shared seed so each note starts
    // differently.
    v = static_cast<float>((*seed >> 8) % 2001) / 1000.0f - 1.0f;
  }
  size_t n = static_cast<size_t>(seconds * RATE);
  for (size_t i = 0; i < n && at + i < out->size(); ++i) {
    size_t k = i % period;
    float next = line[(k + 1) % period];
    float v = line[k];
    (*out)[at + i] += 0.3f * v;
    // Averaging each sample with the next damps high tones first, and 0.996 makes the whole note
    // fade.
    line[k] = 0.996f * 0.5f * (v + next);
  }
}

std::vector<short> tune(int seconds, uint32_t seed) {
  // A major pentatonic scale over two octaves from a key chosen by the seed.
  static const int STEPS[] = {0, 2, 4, 7, 9, 12, 14, 16, 19, 21};
  // The key is one of seven semitones from 196 Hz upward, and the beat lasts 0.25 to 0.40 s.
  double root = 196.0 * std::pow(2.0, static_cast<double>(seed % 7) / 12.0);
  double beat = 0.25 + 0.05 * static_cast<double>(seed % 4);
  size_t frames = static_cast<size_t>(seconds) * RATE;
  // One spare second lets notes ring past the end; it is dropped when mixing.
  std::vector<float> left(frames + RATE, 0.0f), right(frames + RATE, 0.0f);
  uint32_t r = seed | 1;
  int step = 4;
  for (double t = 0; t < seconds - 0.5; t += beat) {
    r = r * 1103515245u + 12345u;
    step += static_cast<int>((r >> 16) % 5) - 2;
    // Steps below 0 become 1 and above 9 become 8, keeping the walk on the scale's ten notes.
    if (step < 0) step = 1;
    if (step > 9) step = 8;
    double hz = root * std::pow(2.0, STEPS[step] / 12.0);
    size_t at = static_cast<size_t>(t * RATE);
    pluck((r >> 20) % 2 ? &left : &right, at, hz, 1.2, &r);
    // A bass note on every fourth beat, in both channels.
    if (static_cast<int>(t / beat) % 4 == 0) {
      pluck(&left, at, root / 2, 1.5, &r);
      pluck(&right, at, root / 2, 1.5, &r);
    }
  }
  std::vector<short> pcm(frames * 2);
  for (size_t i = 0; i < frames; ++i) {
    // Half a second of fade at the end.
    double fade = std::min(1.0, static_cast<double>(frames - i) / (RATE / 2.0));
    // Each side is 80% itself and 20% the other, doubled, then clamped to [-1, 1] and scaled to
    // 20000, within the 16-bit range.
    double l = 2.0 * (left[i] * 0.8 + right[i] * 0.2), rr = 2.0 * (right[i] * 0.8 + left[i] * 0.2);
    pcm[2 * i] = static_cast<short>(std::max(-1.0, std::min(1.0, l * fade)) * 20000);
    pcm[2 * i + 1] = static_cast<short>(std::max(-1.0, std::min(1.0, rr * fade)) * 20000);
  }
  return pcm;
}

uint32_t hash(const std::string& s) {
  uint32_t h = 2166136261u;
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return h;
}

}  // namespace

int make_tunes(const LibraryPlan& plan, const std::string& dos_dir, std::string* error) {
  int made = 0;
  for (const LibTrack& t : plan.tracks) {
    if (t.path.compare(0, 5, "/dos/") != 0) continue;
    // substr(4) keeps the slash, so "/dos/a/b.mp3" becomes dos_dir + "/a/b.mp3".
    fs::path file = dos_dir + t.path.substr(4);
    std::error_code ec;
    if (fs::exists(file, ec)) continue;
    std::string ext = file.extension().string();
    if (ext != ".mp3" && ext != ".wav") continue;
    // Lengths over 600 s are capped, and a missing length gives 5 s.
    int seconds = t.length > 0 ? std::min(t.length, 600) : 5;
    std::vector<short> pcm = tune(seconds, hash(t.path));
    std::string bytes;
    if (ext == ".wav")
      bytes = wav_bytes(pcm, RATE, 2);
    else if (!mp3_bytes(pcm, RATE, 2, 128, &bytes)) {
      *error = "the MP3 encoder failed for " + file.string();
      return -1;
    }
    // A failure here is left to the write below to report; the first failure returns -1, keeping
    // the files already made.
    fs::create_directories(file.parent_path(), ec);
    if (!write_whole_file(file.string(), bytes)) {
      *error = "cannot write " + file.string();
      return -1;
    }
    ++made;
  }
  return made;
}
