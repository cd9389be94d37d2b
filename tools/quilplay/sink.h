// Where the decoded sound goes: a sound card (ALSA or OSS), a WAV file, or
// nothing. Every output takes interleaved 16-bit frames at the file's rate
// and channel count.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tools/quilplay/config.h"

class Sink {
 public:
  virtual ~Sink() = default;
  // Hands over `frames` frames; blocks while a sound card's buffer is full.
  // False with a message on a failure of the output.
  virtual bool write(const int16_t* data, int64_t frames, std::string* error) = 0;
  // Frames handed over that have not been heard yet.
  virtual int64_t delay() { return 0; }
  // Waits until every frame handed over has been heard.
  virtual void drain() {}
  // What this output is, for messages.
  virtual std::string name() const = 0;
};

// Opens the output for `rate` and `channels`. `realtime` paces the null and
// WAV outputs like a sound card. The automatic output never fails: without
// a sound card it plays to nothing in real time, saying so in `note`. Null
// with a message in `error` when a chosen output cannot be opened.
std::unique_ptr<Sink> open_sink(const Output& output, bool realtime, int rate, int channels,
                                std::string* note, std::string* error);

// Outputs of their own files.
std::unique_ptr<Sink> open_wav_sink(const std::string& path, int rate, int channels,
                                    std::string* error);
std::unique_ptr<Sink> open_alsa_sink(const std::string& device, int rate, int channels,
                                     std::string* error);
std::unique_ptr<Sink> open_oss_sink(const std::string& device_path, int rate, int channels,
                                    std::string* error);
// Writes all `n` bytes to a descriptor (a file or an OSS device); false on
// an error, with errno set.
bool write_all(int fd, const void* data, size_t n);

// True when this build has the ALSA output.
bool have_alsa();

// To be called from a signal handler just before the process ends: stops a
// sound card at once instead of letting it play out its buffer.
void sink_stop_now();
