// Small real audio files for the library builder's tests: PCM WAV and
// MPEG-1 Layer III made of silent frames, tagged through TagLib.
#pragma once

#include <string>

// A 16-bit PCM WAV of `frames` sample frames of a quiet tone.
std::string wav_tone(int rate, int channels, int frames);
// An MP3 of `frames` silent frames (128 kb/s, 44.1 kHz, stereo; 26 ms each).
std::string mp3_frames(int frames);

struct Tags {
  std::string title, artist, album, genre;
  unsigned track = 0;
};
// Writes the tags into an existing file; false when TagLib cannot.
bool write_tags(const std::string& path, const Tags& tags);
