// The file to play, decoded into interleaved 16-bit frames: every format
// that libsndfile reads (WAV, AIFF, FLAC, Ogg Vorbis, Opus, ... in integer,
// float and double samples), MPEG audio through libmpg123, and every
// stream of a chained Ogg file. Samples beyond full scale are clipped.
// The library builder opens files the same way, so what it lists as music
// is what the player plays.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Source;

class Decoder {
 public:
  Decoder();
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Opens a device path (resolved under QUIL_ROOT). False with a message
  // when the file cannot be read or holds no audio that can be decoded.
  bool open(const std::string& device_path, std::string* error);
  // The same for an open descriptor of a regular file, which the decoder
  // owns from here on (also when it fails).
  bool open_fd(int fd, std::string* error);

  int rate() const { return rate_; }
  int channels() const { return channels_; }

  // The frames of the whole file as its headers tell (the streams of a
  // chained file added up); -1 when a header does not tell.
  int64_t frames();
  // Whether frames() was measured over the data itself rather than taken
  // from a header (see Source::frames_measured).
  bool frames_measured();

  // Moves to `frame` from the start. False when the file ends before it.
  bool seek(int64_t frame);

  // Reads up to `frames` frames into `out` (frames * channels() values):
  // how many, 0 at the end, -1 on a decoding error (message in `error`).
  int64_t read(int16_t* out, int64_t frames, std::string* error);

  // Why the file ends before its last stream, when it does: a link of a
  // chained file that cannot be decoded or has another rate or channel
  // count than the first, or more links than are played. Empty otherwise
  // (also while the link that ends it has not been reached or measured).
  const std::string& cut_short() const { return cut_short_; }

 private:
  // Opens the stream of link `i`: null with the decoder's reason.
  std::unique_ptr<Source> open_source(size_t i, std::string* why);
  // Opens link `i` of the chain to be played: null (and the chain cut
  // there) when it cannot be decoded or differs from the first.
  std::unique_ptr<Source> open_link(size_t i);
  // The frames of link `i` (opened for a moment unless it is the current
  // one); -1 when not known, -2 when the link cannot be played.
  int64_t link_frames(size_t i);

  int fd_ = -1;
  // The links of the file (one unless a chained Ogg file); one is open at
  // a time, so a file of many links costs the memory of one.
  std::vector<std::pair<int64_t, int64_t>> ranges_;
  size_t playable_ = 0;  // the links before the first that cannot be played
  std::vector<int64_t> frames_;  // per link, once known
  std::unique_ptr<Source> current_;
  size_t link_ = 0;  // the link being read (current_ when open)
  int rate_ = 0;
  int channels_ = 0;
  std::string cut_short_;
};
