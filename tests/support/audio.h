// Audio for tests and benchmarks of the player, made at run time with sox
// (the repository holds no audio files), and a strict reader of the 16-bit
// WAV files that the player and sox write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Pcm {
  int rate = 0;
  int channels = 0;
  std::vector<int16_t> samples;  // interleaved
  size_t frames() const { return channels ? samples.size() / static_cast<size_t>(channels) : 0; }
  // One channel's samples from frame `from` (inclusive) to `to` (exclusive,
  // clamped to the end).
  std::vector<int16_t> channel(int c, size_t from = 0, size_t to = SIZE_MAX) const;
};

// Runs sox with these arguments (a shell word list); throws when it fails.
void run_sox(const std::string& args);

// Writes a stereo test tone of `seconds` to `path` (its format from the
// name's extension): 440 Hz on the left, 660 Hz on the right, so a swap of
// the channels shows. `sox_options` come before the file (say "-C 128").
void make_tone(const std::string& path, double seconds, int rate = 44100,
               const std::string& sox_options = "");

// A decode by sox of a file into 16-bit samples, without dither.
Pcm sox_decode(const std::string& path);

// Reads a 16-bit PCM WAV file. False with the reason when the file is not
// one, or when its RIFF or data size does not match the file's length.
bool read_wav(const std::string& path, Pcm* out, std::string* why);
