// The command line of quillib: a command, then options. Parsing is plain
// code over the words, so every usage error can name what was wrong.
#pragma once

#include <string>
#include <vector>

struct Arguments {
  std::string command;  // drive, build, scan, synth, speak, tunes
  std::string tracks, music, prefix = "/dos/music", out, key, profile = "Default", player, keyfile_key;
  long synth_tracks = 0, synth_playlists = 0, seed = 1;
  bool sign = true, write_index = true, make_files = false, activate = false;
  // Spoken names: asked for with --speak; the drive command speaks unless
  // --no-speak (where this build can speak).
  bool speak = false, no_speak = false;
  std::string voice = "en", prompts;
  long rate = 165, jobs = 0;
};

enum class ParseOutcome { run, help, version, error };

// Fills `out` from the words after the program name. On `error`, `message`
// says what was wrong (without the program's name).
ParseOutcome parse_arguments(const std::vector<std::string>& words, Arguments* out, std::string* message);

// The usage text.
extern const char QUILLIB_USAGE[];
