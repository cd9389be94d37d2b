// What one run of the player is asked to do: the file and its part (from the
// command line quild builds), where the sound goes, and the environment
// that quild and the user set.
#pragma once

#include <cstdint>
#include <string>

enum class OutputKind {
  automatic,  // the sound card if there is one (ALSA, then OSS), else nothing in real time
  alsa,       // an ALSA device, "default" unless named
  oss,        // an OSS device, /dev/dsp (a device path) unless named
  wav,        // a WAV file (host path)
  null,       // nothing
};

struct Output {
  OutputKind kind = OutputKind::automatic;
  std::string target;  // ALSA device name, OSS device path or WAV file; empty: the default
};

struct PlayerConfig {
  std::string file;          // device path of the file to play
  int32_t start = 0;         // first second to play
  int32_t end = 0;           // second to stop at; 0: the end of the file
  Output output;
  bool realtime = false;      // pace the null and WAV outputs like a sound card
  bool swap_channels = false;
  bool sync_after_playing = false;  // wait until the sound has been heard before the pause and the end
  int64_t sleep_us = 0;             // pause after playing, microseconds
  std::string trace;                // host path for timing lines; empty: none
};

// Reads a value of the environment; null when unset.
using EnvLookup = const char* (*)(const char* name);

enum class ParseResult { ok, help, version, error };

// Fills `out` from the command line and the environment. On `error` the
// message (without the program name) is in `message`.
ParseResult parse_config(int argc, char** argv, EnvLookup env, PlayerConfig* out,
                         std::string* message);

// Parses an output description: auto, null, alsa[:DEVICE], oss[:DEVICE],
// wav:FILE. False for anything else.
bool parse_output(const std::string& text, Output* out);

// The usage text, and the line that --version prints.
const char* player_usage();
const char* player_version();
