#include "tools/quilplay/decoder.h"

#include <cerrno>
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

// The links of a chained file that are played: a radio day's recording
// has a few hundred; a file of more is cut there rather than costing
// seconds of opening.
constexpr size_t MAX_LINKS = 1000;

constexpr int64_t UNKNOWN = -3;
constexpr int64_t CANNOT_PLAY = -2;

std::string format_of(const Source& s) {
  return std::to_string(s.rate()) + " Hz, " + std::to_string(s.channels()) +
         (s.channels() == 1 ? " channel" : " channels");
}

}  // namespace

Decoder::Decoder() = default;

Decoder::~Decoder() {
  current_.reset();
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
  for (const ByteRange& r : ogg_links(fd, st.st_size)) ranges_.emplace_back(r.start, r.end);
  playable_ = ranges_.size();
  if (playable_ > MAX_LINKS) {
    playable_ = MAX_LINKS;
    cut_short_ = "it has " + std::to_string(ranges_.size()) + " streams; the first " + std::to_string(MAX_LINKS) +
                 " are played";
  }
  frames_.assign(playable_, UNKNOWN);
  std::string why;
  current_ = open_source(0, &why);
  if (!current_) {
    *error = "cannot decode it: " + why;
    return false;
  }
  if (current_->channels() < 1 || current_->channels() > MAX_CHANNELS || current_->rate() < 1 ||
      current_->rate() > MAX_RATE) {
    *error = "cannot decode it: " + format_of(*current_);
    return false;
  }
  rate_ = current_->rate();
  channels_ = current_->channels();
  return true;
}

std::unique_ptr<Source> Decoder::open_source(size_t i, std::string* why) {
  bool mpeg = false;
  std::unique_ptr<Source> s = open_sndfile_source(fd_, ranges_[i].first, ranges_[i].second, &mpeg, why);
  // MPEG audio plays through libmpg123 (the whole file: it is never chained).
  if (s && mpeg) s = open_mpeg_source(fd_, why);
  return s;
}

std::unique_ptr<Source> Decoder::open_link(size_t i) {
  if (i >= playable_) return nullptr;
  std::string why;
  std::unique_ptr<Source> s = open_source(i, &why);
  std::string of = "stream " + std::to_string(i + 1) + " of " + std::to_string(ranges_.size());
  if (!s)
    cut_short_ = of + " cannot be decoded (" + why + ")";
  else if (s->rate() != rate_ || s->channels() != channels_)
    cut_short_ = of + " has " + format_of(*s) + ", unlike the first";
  else
    return s;
  playable_ = i;
  return nullptr;
}

int64_t Decoder::link_frames(size_t i) {
  if (i >= playable_) return CANNOT_PLAY;
  if (frames_[i] != UNKNOWN) return frames_[i];
  if (i == link_ && current_) return frames_[i] = current_->frames();
  std::unique_ptr<Source> s = open_link(i);
  return s ? frames_[i] = s->frames() : CANNOT_PLAY;
}

int64_t Decoder::frames() {
  int64_t total = 0;
  for (size_t i = 0; i < playable_; ++i) {
    int64_t n = link_frames(i);
    if (n == CANNOT_PLAY) break;
    if (n < 0) return -1;
    total += n;
  }
  return total;
}

bool Decoder::frames_measured() {
  frames();  // finds where a chain is cut
  for (size_t i = 0; i < playable_; ++i) {
    if (i == link_ && current_) {
      if (!current_->frames_measured()) return false;
      continue;
    }
    std::unique_ptr<Source> s = open_link(i);
    if (s && !s->frames_measured()) return false;
  }
  return true;
}

bool Decoder::seek(int64_t frame) {
  if (frame < 0) frame = 0;
  // Into the link that holds the frame, by the links' lengths.
  int64_t before = 0;
  size_t i = 0;
  for (; i + 1 < playable_; ++i) {
    int64_t n = link_frames(i);
    if (n < 0 || frame < before + n) break;
    before += n;
  }
  if (i != link_ || !current_) {
    current_ = open_link(i);
    link_ = i;
  }
  if (current_ && current_->seek(frame - before)) return true;
  // A stream that cannot seek, or a seek past the end: read up to the frame.
  link_ = 0;
  current_.reset();
  std::vector<int16_t> skip(static_cast<size_t>(SKIP_FRAMES) * static_cast<size_t>(channels_));
  std::string ignored;
  for (int64_t done = 0; done < frame;) {
    int64_t n = read(skip.data(), frame - done < SKIP_FRAMES ? frame - done : SKIP_FRAMES, &ignored);
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

int64_t Decoder::read(int16_t* out, int64_t frames, std::string* error) {
  int64_t got = 0;
  while (got < frames && link_ < playable_) {
    if (!current_) {
      current_ = open_link(link_);
      if (!current_) break;
    }
    const size_t at = static_cast<size_t>(got) * static_cast<size_t>(channels_);
    int64_t n = current_->read(out + at, frames - got, error);
    if (n < 0) return got > 0 ? got : -1;  // the error again at the next read
    if (n == 0) {
      current_.reset();
      ++link_;
      continue;
    }
    got += n;
  }
  return got;
}
