// libsndfile reading a byte range of a file through its virtual I/O, so
// that each stream of a chained Ogg file opens as a file of its own.
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sndfile.h>
#include <unistd.h>
#include <vector>

#include "tools/quilplay/source.h"

namespace {

struct Range {
  int fd;
  off_t start;
  sf_count_t size;
  sf_count_t pos = 0;
};

sf_count_t range_size(void* user) { return static_cast<Range*>(user)->size; }

sf_count_t range_seek(sf_count_t offset, int whence, void* user) {
  Range* r = static_cast<Range*>(user);
  sf_count_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? r->pos + offset : r->size + offset;
  if (to < 0) return -1;
  r->pos = to;
  return to;
}

sf_count_t range_read(void* out, sf_count_t count, void* user) {
  Range* r = static_cast<Range*>(user);
  if (count <= 0 || r->pos >= r->size) return 0;
  if (count > r->size - r->pos) count = r->size - r->pos;
  ssize_t n;
  do {
    n = pread(r->fd, out, static_cast<size_t>(count), r->start + static_cast<off_t>(r->pos));
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return 0;
  r->pos += n;
  return n;
}

sf_count_t range_write(const void*, sf_count_t, void*) { return 0; }

// A sample at full scale 1.0 as a 16-bit sample: rounded, and clipped.
inline int16_t to_16bit(float x) {
  float v = x * 32768.0f;
  if (v >= 32767.0f) return 32767;
  if (v <= -32768.0f) return -32768;
  if (std::isnan(v)) return 0;
  return static_cast<int16_t>(lrintf(v));
}
sf_count_t range_tell(void* user) { return static_cast<Range*>(user)->pos; }

class SndfileSource : public Source {
 public:
  SndfileSource(int fd, off_t start, off_t end) : range_{fd, start, end - start} {}
  ~SndfileSource() override {
    if (sf_) sf_close(sf_);
  }

  bool open(bool* mpeg, std::string* error) {
    SF_VIRTUAL_IO io = {range_size, range_seek, range_read, range_write, range_tell};
    memset(&info_, 0, sizeof info_);
    sf_ = sf_open_virtual(&io, SFM_READ, &info_, &range_);
    if (!sf_) {
      *error = sf_strerror(nullptr);
      return false;
    }
    *mpeg = (info_.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG;
    // Samples of integer files at full scale 1.0; float files as they are.
    sf_command(sf_, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    return true;
  }

  int rate() const override { return info_.samplerate; }
  int channels() const override { return info_.channels; }
  int64_t frames() override {
    // libsndfile says "as many as can be" when a header does not tell.
    return info_.frames <= 0 || info_.frames == SF_COUNT_MAX ? -1 : info_.frames;
  }
  bool frames_measured() const override {
    switch (info_.format & SF_FORMAT_TYPEMASK) {
      // libsndfile bounds the data of these by the file's size, and takes
      // an Ogg stream's length from its last page.
      case SF_FORMAT_WAV:
      case SF_FORMAT_AIFF:
      case SF_FORMAT_AU:
      case SF_FORMAT_W64:
      case SF_FORMAT_RF64:
      case SF_FORMAT_OGG:
        return true;
      default:
        return false;
    }
  }
  bool seek(int64_t frame) override { return sf_seek(sf_, frame, SEEK_SET) == frame; }
  // Floats at full scale 1.0 (integer files normalised, float files as
  // they are), made 16-bit here: libsndfile's own conversion to 16 bits
  // wraps loud lossy samples round, and reads float files unscaled.
  int64_t read(int16_t* out, int64_t frames, std::string* error) override {
    buf_.resize(static_cast<size_t>(frames) * static_cast<size_t>(info_.channels));
    sf_count_t n = sf_readf_float(sf_, buf_.data(), frames);
    if (n > 0) {
      size_t values = static_cast<size_t>(n) * static_cast<size_t>(info_.channels);
      for (size_t i = 0; i < values; ++i) out[i] = to_16bit(buf_[i]);
      return n;
    }
    int e = sf_error(sf_);
    if (e != SF_ERR_NO_ERROR) {
      *error = sf_error_number(e);
      return -1;
    }
    return 0;
  }

 private:
  Range range_;
  SF_INFO info_;
  SNDFILE* sf_ = nullptr;
  std::vector<float> buf_;
};

}  // namespace

std::unique_ptr<Source> open_sndfile_source(int fd, off_t start, off_t end, bool* mpeg,
                                            std::string* error) {
  auto s = std::make_unique<SndfileSource>(fd, start, end);
  if (!s->open(mpeg, error)) return nullptr;
  return s;
}
