#include "tools/quilplay/decoder.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/device_root.h"
#include "tools/quilplay/ogg_links.h"
#include "tools/quilplay/source.h"

namespace {

// Bounds of what a car's sound output can take; anything outside is a
// damaged header rather than music.
constexpr int MAX_CHANNELS = 16;
constexpr int MAX_RATE = 768000;

// Frames skipped at a time where a stream cannot seek.
constexpr int64_t SKIP_FRAMES = 4096;

std::string format_of(const Source& s) {
  return std::to_string(s.rate()) + " Hz, " + std::to_string(s.channels()) +
         (s.channels() == 1 ? " channel" : " channels");
}

// A float sample at full scale 1.0 as a 16-bit sample: rounded, and
// clipped where a decoder overshoots full scale (lossy codecs do on loud
// music) rather than wrapped round into a click of the opposite sign.
inline int16_t to_16bit(float x) {
  float v = x * 32768.0f;
  if (v >= 32767.0f) return 32767;
  if (v <= -32768.0f) return -32768;
  if (std::isnan(v)) return 0;
  return static_cast<int16_t>(lrintf(v));
}

}  // namespace

Decoder::Decoder() = default;

Decoder::~Decoder() {
  links_.clear();
  if (fd_ >= 0) close(fd_);
}

bool Decoder::open(const std::string& device_path, std::string* error) {
  int fd = dev_open(device_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *error = strerror(errno);
    return false;
  }
  return open_fd(fd, error);
}

bool Decoder::open_fd(int fd, std::string* error) {
  fd_ = fd;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = "not a regular file";
    return false;
  }
  std::vector<ByteRange> ranges = ogg_links(fd, st.st_size);
  for (size_t i = 0; i < ranges.size(); ++i) {
    bool mpeg = false;
    std::string why;
    std::unique_ptr<Source> s = open_sndfile_source(fd, ranges[i].start, ranges[i].end, &mpeg, &why);
    if (s && mpeg) s = open_mpeg_source(fd, &why);
    if (i == 0) {
      if (!s) {
        *error = "cannot decode it: " + why;
        return false;
      }
      if (s->channels() < 1 || s->channels() > MAX_CHANNELS || s->rate() < 1 || s->rate() > MAX_RATE) {
        *error = "cannot decode it: " + format_of(*s);
        return false;
      }
      rate_ = s->rate();
      channels_ = s->channels();
    } else if (!s) {
      cut_short_ = "stream " + std::to_string(i + 1) + " of " + std::to_string(ranges.size()) +
                   " cannot be decoded (" + why + ")";
      break;
    } else if (s->rate() != rate_ || s->channels() != channels_) {
      cut_short_ = "stream " + std::to_string(i + 1) + " of " + std::to_string(ranges.size()) + " has " +
                   format_of(*s) + ", unlike the first";
      break;
    }
    links_.push_back(std::move(s));
  }
  return true;
}

int64_t Decoder::frames() {
  int64_t total = 0;
  for (auto& l : links_) {
    int64_t n = l->frames();
    if (n < 0) return -1;
    total += n;
  }
  return total;
}

bool Decoder::frames_measured() const {
  for (const auto& l : links_)
    if (!l->frames_measured()) return false;
  return true;
}

bool Decoder::seek(int64_t frame) {
  if (frame < 0) frame = 0;
  // Into the link that holds the frame, by the links' lengths.
  int64_t before = 0;
  size_t i = 0;
  for (; i + 1 < links_.size(); ++i) {
    int64_t n = links_[i]->frames();
    if (n < 0 || frame < before + n) break;
    before += n;
  }
  link_ = i;
  if (links_[i]->seek(frame - before)) {
    for (size_t k = i + 1; k < links_.size(); ++k) links_[k]->seek(0);
    return true;
  }
  // A stream that cannot seek, or a seek past the end: read up to the frame.
  for (auto& l : links_) l->seek(0);
  link_ = 0;
  std::vector<int16_t> skip(static_cast<size_t>(SKIP_FRAMES) * static_cast<size_t>(channels_));
  std::string ignored;
  for (int64_t done = 0; done < frame;) {
    int64_t n = read(skip.data(), frame - done < SKIP_FRAMES ? frame - done : SKIP_FRAMES, &ignored);
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

bool Decoder::read_float(int64_t frames, std::string* error, int64_t* got) {
  buf_.resize(static_cast<size_t>(frames) * static_cast<size_t>(channels_));
  *got = 0;
  while (*got < frames && link_ < links_.size()) {
    int64_t n = links_[link_]->read(buf_.data() + *got * channels_, frames - *got, error);
    if (n < 0) return *got > 0;  // the error again at the next read
    if (n == 0) {
      ++link_;
      continue;
    }
    *got += n;
  }
  return true;
}

int64_t Decoder::read(int16_t* out, int64_t frames, std::string* error) {
  int64_t got = 0;
  if (!read_float(frames, error, &got)) return -1;
  size_t values = static_cast<size_t>(got) * static_cast<size_t>(channels_);
  for (size_t i = 0; i < values; ++i) out[i] = to_16bit(buf_[i]);
  return got;
}
