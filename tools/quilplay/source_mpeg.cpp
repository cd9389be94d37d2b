// MPEG audio (MP3 and its kin) through libmpg123. libsndfile decodes it
// with the same library but stops at the length it estimated when it
// opened the file, which for a variable-rate file without a length header
// can be far too short; here the stream plays to its real end, and its
// length is counted over every frame header when someone asks for it.
// libmpg123 makes 16-bit samples itself, clipped, as fast as it decodes.
#include <mpg123.h>
#include <unistd.h>

#include "tools/quilplay/source.h"

namespace {

class MpegSource : public Source {
 public:
  ~MpegSource() override {
    if (mh_) {
      mpg123_close(mh_);
      mpg123_delete(mh_);
    }
  }

  bool open(int fd, std::string* error) {
    mpg123_init();  // needed by libraries before 1.27, harmless after
    int err = MPG123_OK;
    mh_ = mpg123_new(nullptr, &err);
    if (!mh_) {
      *error = mpg123_plain_strerror(err);
      return false;
    }
    mpg123_param(mh_, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // Every rate and channel count the stream may have, always 16-bit.
    mpg123_format_none(mh_);
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i)
      mpg123_format(mh_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    long rate = 0;
    int channels = 0, encoding = 0;
    if (lseek(fd, 0, SEEK_SET) != 0 || mpg123_open_fd(mh_, fd) != MPG123_OK ||
        mpg123_getformat(mh_, &rate, &channels, &encoding) != MPG123_OK) {
      *error = mpg123_strerror(mh_);
      return false;
    }
    rate_ = static_cast<int>(rate);
    channels_ = channels;
    return true;
  }

  int rate() const override { return rate_; }
  int channels() const override { return channels_; }

  int64_t frames() override {
    if (!scanned_) {
      scanned_ = true;
      // The scan reads the frame headers only; the position stays.
      if (mpg123_scan(mh_) != MPG123_OK) return -1;
    }
    off_t n = mpg123_length(mh_);
    return n < 0 ? -1 : static_cast<int64_t>(n);
  }

  bool frames_measured() const override { return true; }

  bool seek(int64_t frame) override {
    return mpg123_seek(mh_, static_cast<off_t>(frame), SEEK_SET) == static_cast<off_t>(frame);
  }

  int64_t read(int16_t* out, int64_t frames, std::string* error) override {
    const size_t frame_bytes = sizeof(int16_t) * static_cast<size_t>(channels_);
    size_t want = static_cast<size_t>(frames) * frame_bytes;
    unsigned char* dest = reinterpret_cast<unsigned char*>(out);
    size_t got = 0;
    while (got < want) {
      size_t done = 0;
      int r = mpg123_read(mh_, dest + got, want - got, &done);
      got += done;
      if (r == MPG123_OK) continue;
      if (r == MPG123_DONE) break;
      if (r == MPG123_NEW_FORMAT) {
        long rate = 0;
        int channels = 0, encoding = 0;
        mpg123_getformat(mh_, &rate, &channels, &encoding);
        if (rate == rate_ && channels == channels_) continue;
        if (got >= frame_bytes) break;
        *error = "the stream changes to " + std::to_string(rate) + " Hz, " + std::to_string(channels) +
                 " channels";
        return -1;
      }
      if (got >= frame_bytes) break;  // the error shows again at the next read
      *error = mpg123_strerror(mh_);
      return -1;
    }
    return static_cast<int64_t>(got / frame_bytes);
  }

 private:
  mpg123_handle* mh_ = nullptr;
  int rate_ = 0;
  int channels_ = 0;
  bool scanned_ = false;
};

}  // namespace

std::unique_ptr<Source> open_mpeg_source(int fd, std::string* error) {
  auto s = std::make_unique<MpegSource>();
  if (!s->open(fd, error)) return nullptr;
  return s;
}
