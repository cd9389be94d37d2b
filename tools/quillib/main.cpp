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
#include <vector>

#include "tools/quillib/arguments.h"
#include "tools/quillib/builder.h"
#include "tools/quillib/drive.h"
#ifdef QUILLIB_SPEAK
#include "tools/quillib/speak.h"
#include "tools/quillib/tunes.h"
#endif
#include "tools/quillib/synth.h"
#include "tools/quillib/tag_scan.h"
#include "tools/quillib/text.h"
#include "tools/quillib/track_list.h"

namespace {

#ifdef QUILLIB_SPEAK
// Tells whether this build links the speech code; drive speaks by default only when it does.
constexpr bool CAN_SPEAK = true;
#else
constexpr bool CAN_SPEAK = false;
#endif

// Spoken names and prompts for the drive; 0 done, 1 failed.
int speak(const Arguments& a) {
#ifdef QUILLIB_SPEAK
  // rate and jobs are narrowed to int. The result is 1 when any file failed, even if others were
  // made.
  SpeakOptions o;
  o.voice = a.voice;
  o.rate = static_cast<int>(a.rate);
  o.prompts = a.prompts;
  o.jobs = static_cast<int>(a.jobs);
  SpeakSummary s;
  std::string error;
  if (!speak_drive(a.out, o, &s, &error)) {
    fprintf(stderr, "quillib: %s\n", error.c_str());
    return 1;
  }
  printf("quillib speak: %s made, %zu up to date, %zu failed\n", count_of(s.made, "file", "files").c_str(),
         s.up_to_date, s.failed);
  return s.failed ? 1 : 0;
#else
  (void)a;
  // Without QUILLIB_SPEAK, every speak request fails with this message.
  fprintf(stderr, "quillib: this build cannot speak (a cross build); make spoken names on a PC\n");
  return 1;
#endif
}

int tunes(const Arguments& a) {
#ifdef QUILLIB_SPEAK
  LibraryPlan plan;
  std::string error;
  // made is -1 when either step fails; error then holds whichever step's message.
  int made = read_track_list(a.tracks, &plan, &error) ? make_tunes(plan, a.out, &error) : -1;
  if (made < 0) {
    fprintf(stderr, "quillib: %s\n", error.c_str());
    return 1;
  }
  printf("quillib: %s made\n", count_of(static_cast<size_t>(made), "tune", "tunes").c_str());
  return 0;
#else
  (void)a;
  fprintf(stderr, "quillib: this build cannot make sound files (a cross build)\n");
  return 1;
#endif
}

// Copies the drive arguments into DriveOptions; make_drive prints its own errors.
int drive(const Arguments& a) {
  DriveOptions d;
  d.music = a.music;
  d.out = a.out;
  d.key = a.key;
  d.keyfile_key = a.keyfile_key;
  d.player = a.player;
  d.profile = a.profile;
  d.activate = a.activate;
  d.write_index = a.write_index;
  int r = make_drive(d);
  // A drive for a radio without a display needs its spoken names.
  bool wanted = a.speak || (CAN_SPEAK && !a.no_speak);
  return r == 0 && wanted ? speak(a) : r;
}

// build, scan and synth: a library from a track list, a folder or made up.
int library(const Arguments& a) {
  LibraryPlan plan;
  std::string error;
  BuildOptions options;
  options.write_index = a.write_index;
  options.make_files = a.make_files;
  options.activate = a.activate;
  // A build plan's playlists come from the track list itself. A scan groups its tracks into one
  // playlist per album, and synth makes up its own.
  if (a.command == "build") {
    if (!read_track_list(a.tracks, &plan, &error)) {
      fprintf(stderr, "quillib: %s\n", error.c_str());
      return 1;
    }
  } else if (a.command == "scan") {
    ScanReport report;
    if (!scan_music_folder(a.music, a.prefix, ScanOptions(), &plan, &report, &error)) {
      fprintf(stderr, "quillib: %s\n", error.c_str());
      return 1;
    }
    print_scan_report(report);
    std::string left = left_out_summary(report);
    if (!left.empty()) printf("quillib: %s\n", left.c_str());
    playlists_by_album(&plan);
  } else {
    // The default is one playlist per 50 tracks, rounded up: 120 tracks gives (120 + 49) / 50 = 3.
    long playlists = a.synth_playlists > 0 ? a.synth_playlists : (a.synth_tracks + 49) / 50;
    plan = synth_library(static_cast<int>(a.synth_tracks), static_cast<int>(playlists),
                         static_cast<uint32_t>(a.seed));
  }
  plan.profile = a.profile;
  // Without sign, key_path keeps whatever BuildOptions starts with.
  if (a.sign) options.key_path = a.key.empty() ? default_key_path() : a.key;
  BuildSummary summary;
  if (!build_library(plan, a.out, options, &error, &summary)) {
    fprintf(stderr, "quillib: %s\n", error.c_str());
    return 1;
  }
  printf("quillib: %s, %s written to %s (profile %s)\n", count_of(plan.tracks.size(), "track", "tracks").c_str(),
         count_of(plan.playlists.size(), "playlist", "playlists").c_str(), a.out.c_str(), plan.profile.c_str());
  // The profile list is printed only when the drive holds more profiles than the one just written.
  if (summary.profiles.size() > 1) {
    std::string names;
    for (const std::string& p : summary.profiles) names += (names.empty() ? "" : ", ") + p;
    printf("quillib: profiles on the drive: %s; active: %s; %s in the database\n", names.c_str(),
           summary.active_profile.c_str(), count_of(summary.db_tracks, "track", "tracks").c_str());
  }
  // The placeholder line is printed only when some track files were already present.
  if (a.make_files && summary.files_kept > 0)
    printf("quillib: %s made; %s there and untouched\n",
           count_of(summary.files_made, "placeholder file", "placeholder files").c_str(),
           count_of(summary.files_kept, "track file was", "track files were").c_str());
  // Unlike drive, these commands speak only when asked.
  return a.speak ? speak(a) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  Arguments a;
  std::string message;
  // Help and version exit with 0, bad arguments with 2, and a run returns its command's own 0 or
  // 1.
  switch (parse_arguments(words, &a, &message)) {
    case ParseOutcome::help:
      fputs(QUILLIB_USAGE, stdout);
      return 0;
    case ParseOutcome::version:
      printf("quillib %s\n", QUIL_VERSION);
      return 0;
    case ParseOutcome::error:
      fprintf(stderr, "quillib: %s (quillib --help tells more)\n", message.c_str());
      return 2;
    case ParseOutcome::run:
      break;
  }
  if (a.command == "speak") return speak(a);
  if (a.command == "tunes") return tunes(a);
  if (a.command == "drive") return drive(a);
  // Every other command goes to library, which treats anything but build and scan as synth.
  return library(a);
}
