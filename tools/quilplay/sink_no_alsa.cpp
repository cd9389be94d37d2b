// Builds without libasound: the ALSA output is missing and the automatic
// output goes straight to OSS.
#include "tools/quilplay/sink.h"

bool have_alsa() { return false; }

std::unique_ptr<Sink> open_alsa_sink(const std::string& device, int, int, std::string* error) {
  *error = "ALSA " + device + ": this build has no ALSA output";
  return nullptr;
}
