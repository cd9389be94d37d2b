// The ALSA output (desktops and boards with an ALSA sound card).
#include <alsa/asoundlib.h>
#include <cstdarg>

#include "tools/quilplay/sink.h"

namespace {

// Half a second of buffer: room for quild to answer a position report
// while the card plays on.
constexpr unsigned LATENCY_US = 500000;

// ALSA's own messages would repeat ours (and fill quild's log on a machine
// without a sound card, where the automatic output tries ALSA first).
void quiet(const char*, int, const char*, int, const char*, ...) {}

class AlsaSink : public Sink {
 public:
  AlsaSink(snd_pcm_t* pcm, std::string device, int channels)
      : pcm_(pcm), device_(std::move(device)), channels_(channels) {}
  ~AlsaSink() override {
    snd_pcm_close(pcm_);
    snd_config_update_free_global();
  }

  bool write(const int16_t* data, int64_t frames, std::string* error) override {
    while (frames > 0) {
      snd_pcm_sframes_t n = snd_pcm_writei(pcm_, data, static_cast<snd_pcm_uframes_t>(frames));
      if (n < 0) {
        // An underrun (quild was slow to answer, the machine was busy) or
        // a suspend: start the card again and go on.
        n = snd_pcm_recover(pcm_, static_cast<int>(n), 1);
        if (n < 0) {
          *error = "ALSA " + device_ + ": " + snd_strerror(static_cast<int>(n));
          return false;
        }
        continue;
      }
      data += n * channels_;
      frames -= n;
    }
    return true;
  }
  int64_t delay() override {
    snd_pcm_sframes_t d = 0;
    return snd_pcm_delay(pcm_, &d) == 0 && d > 0 ? d : 0;
  }
  void drain() override { snd_pcm_drain(pcm_); }
  std::string name() const override { return "ALSA " + device_; }

 private:
  snd_pcm_t* pcm_;
  std::string device_;
  int channels_;
};

}  // namespace

bool have_alsa() { return true; }

std::unique_ptr<Sink> open_alsa_sink(const std::string& device, int rate, int channels,
                                     std::string* error) {
  snd_lib_error_set_handler(quiet);
  snd_pcm_t* pcm = nullptr;
  int r = snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
  if (r < 0) {
    *error = "ALSA " + device + ": " + snd_strerror(r);
    snd_config_update_free_global();
    return nullptr;
  }
  // Software resampling on: the default device converts rates and channel
  // counts that the card does not take itself.
  r = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED,
                         static_cast<unsigned>(channels), static_cast<unsigned>(rate), 1, LATENCY_US);
  if (r < 0) {
    *error = "ALSA " + device + " cannot play " + std::to_string(channels) + " channels at " +
             std::to_string(rate) + " Hz: " + snd_strerror(r);
    snd_pcm_close(pcm);
    snd_config_update_free_global();
    return nullptr;
  }
  return std::make_unique<AlsaSink>(pcm, device, channels);
}
