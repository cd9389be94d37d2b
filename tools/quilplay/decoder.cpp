#include "tools/quilplay/decoder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/device_root.h"

namespace {

// Bounds of what a car's sound output can take; anything outside is a
// damaged header rather than music.
constexpr int MAX_CHANNELS = 16;
constexpr int MAX_RATE = 768000;

}  // namespace

Decoder::~Decoder() {
  if (sf_) sf_close(sf_);
}

bool Decoder::open(const std::string& device_path, std::string* error) {
  int fd = dev_open(device_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = strerror(errno);
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    *error = "not a regular file";
    return false;
  }
  SF_INFO info;
  memset(&info, 0, sizeof info);
  // libsndfile owns the descriptor from here, also when it fails.
  sf_ = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
  if (!sf_) {
    *error = std::string("cannot decode it: ") + sf_strerror(nullptr);
    return false;
  }
  if (info.channels < 1 || info.channels > MAX_CHANNELS || info.samplerate < 1 ||
      info.samplerate > MAX_RATE) {
    *error = "cannot decode it: " + std::to_string(info.channels) + " channels at " +
             std::to_string(info.samplerate) + " Hz";
    return false;
  }
  rate_ = info.samplerate;
  channels_ = info.channels;
  // Lossy decoders overshoot full scale on loud music: clip instead of
  // letting the sample wrap round into a click.
  sf_command(sf_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  return true;
}

bool Decoder::seek(int64_t frame) {
  if (frame <= 0) return true;
  if (sf_seek(sf_, frame, SEEK_SET) == frame) return true;
  // A stream that cannot seek, or a seek past the end: read up to the frame.
  std::vector<int16_t> skip(4096 * static_cast<size_t>(channels_));
  int64_t done = 0;
  sf_seek(sf_, 0, SEEK_SET);
  while (done < frame) {
    int64_t want = frame - done < 4096 ? frame - done : 4096;
    sf_count_t n = sf_readf_short(sf_, skip.data(), want);
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

int64_t Decoder::read(int16_t* out, int64_t frames, std::string* error) {
  sf_count_t n = sf_readf_short(sf_, out, frames);
  if (n > 0) return n;
  int e = sf_error(sf_);
  if (e != SF_ERR_NO_ERROR) {
    *error = sf_error_number(e);
    return -1;
  }
  return 0;
}
