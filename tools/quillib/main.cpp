// quillib: builds the music library of a drive.
//
//   quillib drive --music FOLDER --out DRIVE [options]
//   quillib build --tracks LIST.tsv --out DRIVE [options]
//   quillib scan  --music FOLDER [--prefix /dos/music] --out DRIVE [options]
//   quillib synth --tracks N [--playlists P] [--seed S] --out DRIVE [options]
//
// DRIVE is the folder that the box mounts as /dos.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/quillib/builder.h"
#include "tools/quillib/drive.h"
#ifdef QUILLIB_SPEAK
#include "tools/quillib/speak.h"
#include "tools/quillib/tunes.h"
#endif
#include "tools/quillib/synth.h"
#include "tools/quillib/tag_scan.h"
#include "tools/quillib/track_list.h"

namespace {

const char USAGE[] =
    "usage: quillib drive --music FOLDER --out DRIVE [options]\n"
    "           a whole playable drive: the library of FOLDER (copied to DRIVE/music\n"
    "           unless it lies on the drive), key file, program table, player, settings\n"
    "       quillib build --tracks LIST.tsv --out DRIVE [options]\n"
    "       quillib scan --music FOLDER [--prefix /dos/music] --out DRIVE [options]\n"
    "       quillib synth --tracks N [--playlists P] [--seed S] --out DRIVE [options]\n"
    "       quillib speak --out DRIVE [--voice V] [--rate WPM] [--prompts FILE] [--jobs N]\n"
    "           spoken names (/dos/data/tts) and prompts (/dos/tts) for a drive's library\n"
    "       quillib tunes --tracks LIST.tsv --out DRIVE\n"
    "           short made-up music for the missing files of a track list (sample drives)\n"
    "       quillib --version\n"
    "DRIVE is the folder that the box mounts as /dos. Options:\n"
    "  --profile NAME  the profile to write (default Default); the drive's other\n"
    "                  profiles stay, and share one track database with it\n"
    "  --activate      make it the active profile (it is when the drive names none)\n"
    "  --key PEM       signing key (default: the development key)\n"
    "  --no-sign       leave the track lists unsigned (not with drive)\n"
    "  --no-index      write no tracks.idx and no category indexes\n"
    "  --make-files    write small placeholder files where track files are missing\n"
    "                  (for the simulation player; existing files are never touched)\n"
    "  --speak         also make the spoken names and prompts (as quillib speak)\n"
    "  --voice V       espeak-ng voice, a language with an optional variant\n"
    "                  (default en; e.g. de, en-us, fr+f3)\n"
    "  --rate WPM      words per minute (default 165)\n"
    "  --prompts FILE  the prompt texts (default tools/quillib/prompts.txt)\n"
    "  --jobs N        worker processes for speaking (default: one per core)\n"
    "  drive only: --player PROGRAM (installed as /dos/tunr), --keyfile-key PEM\n"
    "Texts longer than the box reads are cut (titles 200 bytes, artists and albums\n"
    "120, genres 60, playlist names 200); tracks whose path is longer than 480\n"
    "bytes are left out. Both are reported.\n";

int usage() {
  fputs(USAGE, stderr);
  return 2;
}

struct SpeakArgs {
  bool wanted = false;
  std::string voice = "en", prompts;
  long rate = 165, jobs = 0;
};

// Spoken names and prompts for the drive; 0 done, 1 failed.
int speak(const std::string& out, const SpeakArgs& a) {
#ifdef QUILLIB_SPEAK
  SpeakOptions o;
  o.voice = a.voice;
  o.rate = static_cast<int>(a.rate);
  o.prompts = a.prompts;
  o.jobs = static_cast<int>(a.jobs);
  SpeakSummary s;
  std::string error;
  if (!speak_drive(out, o, &s, &error)) {
    fprintf(stderr, "quillib: %s\n", error.c_str());
    return 1;
  }
  printf("quillib speak: %zu files made, %zu up to date, %zu failed\n", s.made, s.up_to_date, s.failed);
  return s.failed ? 1 : 0;
#else
  (void)out;
  (void)a;
  fprintf(stderr, "quillib: this build cannot speak (a cross build); make spoken names on a PC\n");
  return 1;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  std::string mode = argv[1];
  if (mode == "--version") {
    printf("quillib %s\n", QUIL_VERSION);
    return 0;
  }
  if (mode == "help" || mode == "--help" || mode == "-h") {
    fputs(USAGE, stdout);
    return 0;
  }
  std::string tracks, music, prefix = "/dos/music", out, key, profile = "Default", player, keyfile_key;
  long synth_tracks = 0, synth_playlists = 0, seed = 1;
  bool sign = true;
  BuildOptions options;
  SpeakArgs speech;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string* v) {
      if (i + 1 >= argc) return false;
      *v = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--tracks" && value(&v)) {
      tracks = v;
      synth_tracks = strtol(v.c_str(), nullptr, 10);
    } else if (a == "--music" && value(&v)) music = v;
    else if (a == "--prefix" && value(&v)) prefix = v;
    else if (a == "--out" && value(&v)) out = v;
    else if (a == "--key" && value(&v)) key = v;
    else if (a == "--profile" && value(&v)) profile = v;
    else if (a == "--player" && value(&v)) player = v;
    else if (a == "--keyfile-key" && value(&v)) keyfile_key = v;
    else if (a == "--playlists" && value(&v)) synth_playlists = strtol(v.c_str(), nullptr, 10);
    else if (a == "--seed" && value(&v)) seed = strtol(v.c_str(), nullptr, 10);
    else if (a == "--no-sign") sign = false;
    else if (a == "--no-index") options.write_index = false;
    else if (a == "--make-files") options.make_files = true;
    else if (a == "--activate") options.activate = true;
    else if (a == "--speak") speech.wanted = true;
    else if (a == "--voice" && value(&v)) speech.voice = v;
    else if (a == "--prompts" && value(&v)) speech.prompts = v;
    else if (a == "--rate" && value(&v)) speech.rate = strtol(v.c_str(), nullptr, 10);
    else if (a == "--jobs" && value(&v)) speech.jobs = strtol(v.c_str(), nullptr, 10);
    else return usage();
  }
  if (out.empty()) return usage();
  if (speech.rate < 80 || speech.rate > 450 || speech.jobs < 0 || speech.jobs > 64) return usage();
  if (mode == "speak") return speak(out, speech);
  if (mode == "tunes") {
#ifdef QUILLIB_SPEAK
    LibraryPlan plan;
    std::string error;
    int made = tracks.empty() || !read_track_list(tracks, &plan, &error) ? -1 : make_tunes(plan, out, &error);
    if (made < 0) {
      fprintf(stderr, "quillib: %s\n", error.empty() ? "tunes needs --tracks LIST.tsv" : error.c_str());
      return 1;
    }
    printf("quillib: %d tunes made\n", made);
    return 0;
#else
    fprintf(stderr, "quillib: this build cannot make sound files (a cross build)\n");
    return 1;
#endif
  }

  if (mode == "drive") {
    if (music.empty() || !sign) return usage();
    DriveOptions d;
    d.music = music;
    d.out = out;
    d.key = key;
    d.keyfile_key = keyfile_key;
    d.player = player;
    d.profile = profile;
    d.activate = options.activate;
    d.write_index = options.write_index;
    int r = make_drive(d);
    return r == 0 && speech.wanted ? speak(out, speech) : r;
  }

  LibraryPlan plan;
  std::string error;
  if (mode == "build") {
    if (tracks.empty()) return usage();
    if (!read_track_list(tracks, &plan, &error)) {
      fprintf(stderr, "quillib: %s\n", error.c_str());
      return 1;
    }
  } else if (mode == "scan") {
    if (music.empty()) return usage();
    if (!scan_music_folder(music, prefix, &plan, &error)) {
      fprintf(stderr, "quillib: %s\n", error.c_str());
      return 1;
    }
    playlists_by_album(&plan);
  } else if (mode == "synth") {
    if (synth_tracks < 1 || synth_tracks > 10000000) return usage();
    if (synth_playlists < 1) synth_playlists = (synth_tracks + 49) / 50;
    plan = synth_library(static_cast<int>(synth_tracks), static_cast<int>(synth_playlists),
                         static_cast<uint32_t>(seed));
  } else {
    return usage();
  }
  plan.profile = profile;
  if (sign) options.key_path = key.empty() ? default_key_path() : key;
  BuildSummary summary;
  if (!build_library(plan, out, options, &error, &summary)) {
    fprintf(stderr, "quillib: %s\n", error.c_str());
    return 1;
  }
  printf("quillib: %zu tracks, %zu playlists written to %s (profile %s)\n", plan.tracks.size(),
         plan.playlists.size(), out.c_str(), plan.profile.c_str());
  if (summary.profiles.size() > 1) {
    std::string names;
    for (const std::string& p : summary.profiles) names += (names.empty() ? "" : ", ") + p;
    printf("quillib: profiles on the drive: %s; active: %s; %zu tracks in the database\n", names.c_str(),
           summary.active_profile.c_str(), summary.db_tracks);
  }
  if (options.make_files && summary.files_kept > 0)
    printf("quillib: %zu placeholder files made; %zu track files were there and are untouched\n",
           summary.files_made, summary.files_kept);
  return speech.wanted ? speak(out, speech) : 0;
}
