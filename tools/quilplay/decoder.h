// The file to play, decoded through libsndfile into interleaved 16-bit
// frames (MP3, FLAC, Ogg Vorbis, Opus, WAV and the other formats that
// libsndfile reads).
#pragma once

#include <cstdint>
#include <string>

struct sf_private_tag;

class Decoder {
 public:
  Decoder() = default;
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Opens a device path (resolved under QUIL_ROOT). False with a message
  // when the file cannot be read or holds no audio that can be decoded.
  bool open(const std::string& device_path, std::string* error);

  int rate() const { return rate_; }
  int channels() const { return channels_; }

  // Moves to `frame` from the start. False when the file ends before it.
  bool seek(int64_t frame);

  // Reads up to `frames` frames into `out` (frames * channels() values):
  // how many, 0 at the end, -1 on a decoding error (message in `error`).
  int64_t read(int16_t* out, int64_t frames, std::string* error);

 private:
  sf_private_tag* sf_ = nullptr;
  int rate_ = 0;
  int channels_ = 0;
};
