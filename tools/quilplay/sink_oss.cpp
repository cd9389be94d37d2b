// The OSS output: /dev/dsp on the box (a device path, resolved under
// QUIL_ROOT), or the OSS emulation of a desktop.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/soundcard.h>
#include <unistd.h>
#include <vector>

#include "common/device_root.h"
#include "tools/quilplay/sink.h"

namespace {

// The open device, for sink_stop_now.
volatile sig_atomic_t open_device = -1;

class OssSink : public Sink {
 public:
  // `card_channels` is 2 for a mono file on a card that only plays stereo.
  OssSink(int fd, std::string path, int channels, int card_channels)
      : fd_(fd), path_(std::move(path)), channels_(channels), card_channels_(card_channels) {
    // Published in a sig_atomic_t so that sink_stop_now, run from the signal handler, can reach
    // the descriptor without locks; the destructor clears it before closing.
    open_device = fd;
  }
  ~OssSink() override {
    open_device = -1;
    close(fd_);
  }

  bool write(const int16_t* data, int64_t frames, std::string* error) override {
    size_t n = static_cast<size_t>(frames) * static_cast<size_t>(channels_);
    const int16_t* out = data;
    // Only a mono file on a stereo-only card gets here: each sample is written twice, so 4096
    // frames become 8192 samples and 16384 bytes.
    if (card_channels_ != channels_) {
      wide_.resize(n * 2);
      for (size_t i = 0; i < n; ++i) wide_[2 * i] = wide_[2 * i + 1] = data[i];
      out = wide_.data();
      n *= 2;
    }
    // n counts 16-bit samples, so the byte count is twice n.
    if (!write_all(fd_, out, n * 2)) {
      *error = path_ + ": " + strerror(errno);
      return false;
    }
    return true;
  }
  int64_t delay() override {
    int bytes = 0;
    if (ioctl(fd_, SNDCTL_DSP_GETODELAY, &bytes) != 0 || bytes < 0) return 0;
    // The card reports bytes, which are turned into frames of the card's own width: 8192 bytes on
    // a stereo card are 2048 frames.
    return bytes / (2 * card_channels_);
  }
  void drain() override { ioctl(fd_, SNDCTL_DSP_SYNC, 0); }
  std::string name() const override { return path_; }

 private:
  int fd_;
  std::string path_;
  int channels_;
  int card_channels_;
  std::vector<int16_t> wide_;
};

}  // namespace

std::unique_ptr<Sink> open_oss_sink(const std::string& device_path, int rate, int channels,
                                    std::string* error) {
  int fd = dev_open(device_path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = device_path + ": " + strerror(errno);
    return nullptr;
  }
  // Closes the descriptor on every failure after the open, so callers only ever see a null result
  // with the message set.
  auto fail = [&](const std::string& what) {
    *error = device_path + ": " + what;
    close(fd);
    return nullptr;
  };
  int format = AFMT_S16_NE;
  // The driver may answer with another format in `format` rather than failing, so the next line
  // checks what it settled on.
  if (ioctl(fd, SNDCTL_DSP_SETFMT, &format) != 0) return fail(std::string("not a sound device (") + strerror(errno) + ")");
  if (format != AFMT_S16_NE) return fail("does not play 16-bit samples");
  int card_channels = channels;
  // A mono request that the card answers with 2 is accepted and handled by the doubling in write;
  // any other change is refused.
  if (ioctl(fd, SNDCTL_DSP_CHANNELS, &card_channels) != 0 ||
      !(card_channels == channels || (channels == 1 && card_channels == 2))) {
    return fail("cannot play " + std::to_string(channels) + " channels");
  }
  int speed = rate;
  // The card may offer a rate close by; more than 1% off would change the pitch.
  if (ioctl(fd, SNDCTL_DSP_SPEED, &speed) != 0 || speed <= 0 ||
      (speed > rate ? speed - rate : rate - speed) * 100 > rate) {
    return fail("cannot play " + std::to_string(rate) + " Hz");
  }
  return std::make_unique<OssSink>(fd, device_path, channels, card_channels);
}

void sink_stop_now() {
  int fd = open_device;
  // SNDCTL_DSP_RESET drops what the card still has buffered, so sound stops at once instead of
  // playing out.
  if (fd >= 0) ioctl(fd, SNDCTL_DSP_RESET, 0);
}
