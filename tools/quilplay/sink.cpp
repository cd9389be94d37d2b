/*
 * Turns the output chosen in the configuration into a Sink. ALSA and OSS outputs are returned as
 * they are, because the card sets the pace itself; null and WAV outputs are wrapped in PacedSink
 * only when real time is asked for. That wrapper starts its clock at the first write and makes
 * later writes wait so that at most a quarter second of frames runs ahead of the clock. The
 * automatic output tries ALSA (when built in), then OSS, then falls back to a paced null output.
 */
#include "tools/quilplay/sink.h"

#include <cerrno>
#include <ctime>
#include <unistd.h>

namespace {

// Sound taken as heard at once.
class NullSink : public Sink {
 public:
  bool write(const int16_t*, int64_t, std::string*) override { return true; }
  std::string name() const override { return "nothing"; }
};

int64_t now_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// clock_nanosleep returns the error number itself rather than setting errno, so the loop compares
// its result with EINTR and sleeps again to the same absolute time.
void sleep_until_ns(int64_t t) {
  timespec ts;
  ts.tv_sec = static_cast<time_t>(t / 1000000000);
  ts.tv_nsec = static_cast<long>(t % 1000000000);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

// Another output at the pace of a sound card: the sound is heard from the
// first write on at the file's rate, and writes wait while more than a
// card's buffer is ahead of what has been heard.
class PacedSink : public Sink {
 public:
  PacedSink(std::unique_ptr<Sink> inner, int rate) : inner_(std::move(inner)), rate_(rate) {}

  bool write(const int16_t* data, int64_t frames, std::string* error) override {
    if (written_ == 0) {
      start_ns_ = now_ns();
    } else if (written_ > lead_frames()) {
      sleep_until_ns(time_of(written_ - lead_frames()));
    }
    if (!inner_->write(data, frames, error)) return false;
    written_ += frames;
    return true;
  }
  int64_t delay() override {
    if (written_ == 0) return 0;
    // Elapsed nanoseconds are cut to microseconds before multiplying by the rate to keep the
    // product small: 0.5 s at 44100 Hz gives 500000 * 44100 / 1000000 = 22050 frames heard.
    int64_t heard = (now_ns() - start_ns_) / 1000 * rate_ / 1000000;
    return heard >= written_ ? 0 : written_ - heard;
  }
  void drain() override {
    if (written_ > 0) sleep_until_ns(time_of(written_));
    inner_->drain();
  }
  std::string name() const override { return inner_->name() + " in real time"; }

 private:
  // A quarter of a second, like a sound card's buffer.
  int64_t lead_frames() const { return rate_ / 4; }
  int64_t time_of(int64_t frame) const {
    // Whole seconds and the remainder are converted apart so frame * 1e9 is never formed: frame
    // 66150 at 44100 Hz is 1 s plus 22050 * 1e9 / 44100, which is start plus 1.5 s.
    return start_ns_ + frame / rate_ * 1000000000 + frame % rate_ * 1000000000 / rate_;
  }

  std::unique_ptr<Sink> inner_;
  int rate_;
  int64_t written_ = 0;
  int64_t start_ns_ = 0;
};

std::unique_ptr<Sink> paced(std::unique_ptr<Sink> s, bool realtime, int rate) {
  if (!realtime) return s;
  return std::make_unique<PacedSink>(std::move(s), rate);
}

}  // namespace

std::unique_ptr<Sink> open_sink(const Output& output, bool realtime, int rate, int channels,
                                std::string* note, std::string* error) {
  switch (output.kind) {
    case OutputKind::null:
      return paced(std::make_unique<NullSink>(), realtime, rate);
    case OutputKind::wav: {
      auto s = open_wav_sink(output.target, rate, channels, error);
      return s ? paced(std::move(s), realtime, rate) : nullptr;
    }
    case OutputKind::alsa:
      return open_alsa_sink(output.target.empty() ? "default" : output.target, rate, channels, error);
    case OutputKind::oss:
      return open_oss_sink(output.target.empty() ? "/dev/dsp" : output.target, rate, channels, error);
    case OutputKind::automatic:
      break;
  }
  std::string why;
  if (have_alsa()) {
    if (auto s = open_alsa_sink("default", rate, channels, &why)) return s;
  }
  std::string oss_why;
  if (auto s = open_oss_sink("/dev/dsp", rate, channels, &oss_why)) return s;
  *note = "no sound card (" + (why.empty() ? oss_why : why + "; " + oss_why) +
          "), playing to nothing in real time";
  // Pacing is forced on here whatever `realtime` says, so a player without a card still takes as
  // long as the sound.
  return paced(std::make_unique<NullSink>(), true, rate);
}

bool write_all(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    // A short write moves on by the bytes written and writes the rest; an interrupted write is
    // retried; a zero or negative result ends it with false.
    ssize_t r = write(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}
