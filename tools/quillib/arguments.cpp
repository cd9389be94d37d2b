/*
 * Turns quillib's command words into an Arguments value, or into one message naming the first
 * thing wrong. Help and version are looked for first, anywhere in the words; then the first word
 * picks a command letter, each later word must be an option whose letter list holds that letter, a
 * value is taken from the word after it and numbers are range-checked, and last each command's
 * required options are checked. Only a line that passes every check writes *out; on error only
 * *message is set.
 */
#include "tools/quillib/arguments.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

const char QUILLIB_USAGE[] =
    "usage: quillib drive --music FOLDER --out DRIVE [options]\n"
    "           a whole playable drive: the library of FOLDER (copied to DRIVE/music\n"
    "           unless it lies on the drive), key file, program table, player,\n"
    "           settings, spoken names and prompts\n"
    "       quillib build --tracks LIST.tsv --out DRIVE [options]\n"
    "       quillib scan --music FOLDER [--prefix /dos/music] --out DRIVE [options]\n"
    "       quillib synth --tracks N [--playlists P] [--seed S] --out DRIVE [options]\n"
    "       quillib speak --out DRIVE [--voice V] [--rate WPM] [--prompts FILE] [--jobs N]\n"
    "           spoken names (/dos/data/tts) and prompts (/dos/tts) for a drive's library\n"
    "       quillib tunes --tracks LIST.tsv --out DRIVE\n"
    "           short made-up music for the missing files of a track list (sample drives)\n"
    "       quillib --help | --version\n"
    "DRIVE is the folder that the box mounts as /dos. Options:\n"
    "  --profile NAME  the profile to write (default Default); the drive's other\n"
    "                  profiles stay, and share one track database with it\n"
    "  --activate      make it the active profile (it is when the drive names none)\n"
    "  --key PEM       signing key (default: the development key)\n"
    "  --no-sign       leave the track lists unsigned (not with drive)\n"
    "  --no-index      write no tracks.idx and no category indexes\n"
    "  --make-files    write small placeholder files where track files are missing\n"
    "                  (for the simulation player; existing files are never touched)\n"
    "  --speak         also make the spoken names and prompts (as quillib speak);\n"
    "                  drive does unless --no-speak\n"
    "  --no-speak      drive only: make no spoken names and prompts\n"
    "  --voice V       espeak-ng voice, a language with an optional variant\n"
    "                  (default en; e.g. de, en-us, fr+f3)\n"
    "  --rate WPM      words per minute, 80 to 450 (default 165)\n"
    "  --prompts FILE  the prompt texts (default tools/quillib/prompts.txt)\n"
    "  --jobs N        worker processes for speaking, up to 64 (default: one per core)\n"
    "  drive only: --player PROGRAM (installed as /dos/tunr), --keyfile-key PEM\n"
    "A file is a track when the player can play it; its length is what the player\n"
    "plays. Links are followed to files inside FOLDER only. Every file left out is\n"
    "told with its reason. Texts longer than the box reads are cut (titles 200\n"
    "bytes, artists and albums 120, genres 60, playlist names 200); tracks whose\n"
    "path is longer than 480 bytes are left out. Both are reported.\n";

namespace {

// Which commands take an option: a letter each, d(rive) b(uild) s(can)
// y (synth) p (speak) t(unes).
struct Option {
  const char* name;
  bool takes_value;
  const char* commands;
};
// An option is accepted only when its `commands` string holds the command's letter: --no-sign has
// "bsy", so "drive --no-sign" fails with "--no-sign is not an option of drive". An option that
// takes a value consumes the next word whatever it is, so "--out --music" sets out to "--music".
const Option OPTIONS[] = {
    {"--out", true, "dbsypt"},      {"--music", true, "ds"},        {"--tracks", true, "byt"},
    {"--prefix", true, "s"},        {"--key", true, "dbsy"},        {"--profile", true, "dbsy"},
    {"--activate", false, "dbsy"},  {"--no-sign", false, "bsy"},    {"--no-index", false, "dbsy"},
    {"--make-files", false, "bsy"}, {"--speak", false, "dbsy"},     {"--no-speak", false, "d"},
    {"--voice", true, "dbsyp"},     {"--rate", true, "dbsyp"},      {"--prompts", true, "dbsyp"},
    {"--jobs", true, "dbsyp"},      {"--player", true, "d"},        {"--keyfile-key", true, "d"},
    {"--playlists", true, "y"},     {"--seed", true, "y"},
};

struct Command {
  const char* name;
  char letter;
};
// Names are matched exactly; the letter found is what the OPTIONS strings are searched for, and 0
// means the command is unknown.
const Command COMMANDS[] = {{"drive", 'd'}, {"build", 'b'}, {"scan", 's'},
                            {"synth", 'y'}, {"speak", 'p'}, {"tunes", 't'}};

// A whole decimal number within [min, max].
bool number(const std::string& text, long min, long max, long* out) {
  // Refused before strtol, which would read "" as 0 with nothing left over and let it pass.
  if (text.empty()) return false;
  errno = 0;
  char* rest = nullptr;
  long v = strtol(text.c_str(), &rest, 10);
  // errno catches overflow, *rest catches trailing text ("12x" stops at 'x' and is refused);
  // strtol skips leading blanks and takes a sign, so " 12" and "+12" pass. Then the range: "--rate
  // 79" fails.
  if (errno != 0 || *rest != '\0' || v < min || v > max) return false;
  *out = v;
  return true;
}

}  // namespace

ParseOutcome parse_arguments(const std::vector<std::string>& words, Arguments* out, std::string* message) {
  // Help and the version win wherever they stand, and do nothing else.
  if (!words.empty() && words[0] == "help") return ParseOutcome::help;
  // "help" counts only as the first word, but -h, --help and --version count anywhere, even after
  // a bad option ("quillib bogus --version" gives the version); the first of them met decides.
  for (const std::string& w : words) {
    if (w == "--help" || w == "-h") return ParseOutcome::help;
    if (w == "--version") return ParseOutcome::version;
  }
  if (words.empty()) {
    *message = "which command? drive, build, scan, synth, speak or tunes";
    return ParseOutcome::error;
  }
  Arguments a;
  a.command = words[0];
  char letter = 0;
  for (const Command& c : COMMANDS)
    if (a.command == c.name) letter = c.letter;
  if (!letter) {
    *message = "unknown command '" + a.command + "' (drive, build, scan, synth, speak or tunes)";
    return ParseOutcome::error;
  }
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    const Option* opt = nullptr;
    // Only whole words match, so "--out=x" is an unknown option.
    for (const Option& o : OPTIONS)
      if (w == o.name) opt = &o;
    // No command takes plain words, so any word that is not an option is an error; one starting
    // with '-' is reported as an unknown option.
    if (!opt) {
      *message = (w.compare(0, 1, "-") == 0 ? "unknown option '" : "unexpected word '") + w + "'";
      return ParseOutcome::error;
    }
    if (!strchr(opt->commands, letter)) {
      *message = w + " is not an option of " + a.command;
      return ParseOutcome::error;
    }
    std::string v;
    if (opt->takes_value) {
      // A value is missing only when the option is the last word.
      if (i + 1 >= words.size()) {
        *message = w + " needs a value";
        return ParseOutcome::error;
      }
      v = words[++i];
    }
    bool ok = true;
    // Repeated options are not refused; the last one wins.
    if (w == "--out") a.out = v;
    else if (w == "--music") a.music = v;
    else if (w == "--tracks") {
      a.tracks = v;
      // For synth, --tracks is a count (still kept in a.tracks too); for build and tunes it is a
      // path and is not checked here.
      if (a.command == "synth") ok = number(v, 1, 10000000, &a.synth_tracks);
    } else if (w == "--prefix") a.prefix = v;
    else if (w == "--key") a.key = v;
    else if (w == "--profile") a.profile = v;
    else if (w == "--player") a.player = v;
    else if (w == "--keyfile-key") a.keyfile_key = v;
    else if (w == "--playlists") ok = number(v, 0, 10000000, &a.synth_playlists);
    else if (w == "--seed") ok = number(v, 0, 0x7FFFFFFF, &a.seed);
    else if (w == "--no-sign") a.sign = false;
    else if (w == "--no-index") a.write_index = false;
    else if (w == "--make-files") a.make_files = true;
    else if (w == "--activate") a.activate = true;
    else if (w == "--speak") a.speak = true;
    else if (w == "--no-speak") a.no_speak = true;
    else if (w == "--voice") a.voice = v;
    else if (w == "--prompts") a.prompts = v;
    else if (w == "--rate") ok = number(v, 80, 450, &a.rate);
    else if (w == "--jobs") ok = number(v, 0, 64, &a.jobs);
    // --playlists and --seed share the plain message, also when the number is only out of range
    // ("--seed -1").
    if (!ok) {
      *message = w + " " + v + ": " +
                 (w == "--rate"     ? "give 80 to 450 words per minute"
                  : w == "--jobs"   ? "give 0 (one per core) to 64 workers"
                  : w == "--tracks" ? "give a number of tracks from 1 to 10000000"
                                    : "give a whole number");
      return ParseOutcome::error;
    }
  }
  // Checked after the loop, so the order of the two options does not matter.
  if (a.speak && a.no_speak) {
    *message = "--speak and --no-speak together";
    return ParseOutcome::error;
  }
  // Every command needs --out, so this is checked first of the required options.
  if (a.out.empty()) {
    *message = a.command + " needs --out DRIVE (the folder that the box mounts as /dos)";
    return ParseOutcome::error;
  }
  if ((a.command == "drive" || a.command == "scan") && a.music.empty()) {
    *message = a.command + " needs --music FOLDER";
    return ParseOutcome::error;
  }
  if ((a.command == "build" || a.command == "tunes") && a.tracks.empty()) {
    *message = a.command + " needs --tracks LIST.tsv";
    return ParseOutcome::error;
  }
  // number() keeps any given count at 1 or more, so this fails only when --tracks was not given.
  if (a.command == "synth" && a.synth_tracks < 1) {
    *message = "synth needs --tracks N";
    return ParseOutcome::error;
  }
  *out = a;
  return ParseOutcome::run;
}
