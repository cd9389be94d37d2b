// Spoken names and prompts for a drive, through libespeak-ng: a WAV file
// /dos/data/tts/NAME.wav for every disc name, artist, album, genre and
// title the daemons can ask to hear (NAME made file-safe as the daemons
// make it), and the prompts of /dos/tts/ from an editable text file
// (tools/quillib/prompts.txt). Files that are there and were made from the
// same text, voice and rate are left alone; the rest is spread over
// worker processes, one per core.
#pragma once

#include <string>
#include <vector>

struct SpeakOptions {
  std::string voice = "en";  // an espeak-ng voice: a language ("de", "en-us"),
                             // optionally with a variant ("en+f3")
  int rate = 165;            // words per minute
  std::string prompts;       // prompt file; empty: the one of the source tree
  int jobs = 0;              // worker processes; 0: one per core
  bool progress = true;      // report progress on standard error
};

struct SpeakSummary {
  size_t made = 0;
  size_t up_to_date = 0;
  size_t failed = 0;
};

// The names on a drive (host folder of /dos) that the daemons can ask to
// hear: playlist titles of every profile, the texts that stand for missing
// ones, and the title, artist, album and genre of every track.
std::vector<std::string> drive_names(const std::string& dos_dir);

// Makes what is missing or out of date; false and a message when nothing
// could be started (a bad prompt file, no voice). Files that failed are
// counted and told on standard error.
bool speak_drive(const std::string& dos_dir, const SpeakOptions& options, SpeakSummary* summary,
                 std::string* error);

// The prompt file of the source tree.
std::string default_prompts_path();
