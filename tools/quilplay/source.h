// One stream of sound that the decoder reads: a byte range of an open file
// decoded by libsndfile, or an MPEG audio file decoded by libmpg123.
// Samples come as interleaved 16-bit values, clipped at full scale where a
// decoder overshoots it (lossy codecs do on loud music) rather than
// wrapped round into a click of the opposite sign.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>

class Source {
 public:
  virtual ~Source() = default;
  virtual int rate() const = 0;
  virtual int channels() const = 0;
  // The frames of the stream as far as its headers tell; -1 when they do
  // not. A damaged file may hold fewer.
  virtual int64_t frames() = 0;
  // Whether frames() was measured over the data the file holds (PCM data
  // bounded by the file's size, an Ogg stream's last page, MPEG frames
  // counted) rather than taken from a header that a damaged file belies.
  virtual bool frames_measured() const = 0;
  // Moves to `frame` from the start of the stream; false when it cannot.
  virtual bool seek(int64_t frame) = 0;
  // Reads up to `frames` frames: how many, 0 at the end, -1 on a decoding
  // error (message in `error`).
  virtual int64_t read(int16_t* out, int64_t frames, std::string* error) = 0;
};

// libsndfile over the bytes [start, end) of `fd`, which stays the caller's
// and must outlive the source. Null with libsndfile's message when it
// cannot decode them; `mpeg` tells whether it took them for MPEG audio.
std::unique_ptr<Source> open_sndfile_source(int fd, off_t start, off_t end, bool* mpeg,
                                            std::string* error);

// libmpg123 over the whole of `fd` (kept by the caller), for MPEG audio:
// its length is counted frame by frame when asked for, so a variable-rate
// file without a length header is neither cut short nor padded.
std::unique_ptr<Source> open_mpeg_source(int fd, std::string* error);
