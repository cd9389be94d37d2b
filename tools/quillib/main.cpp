// quillib: builds the music library of a drive.
//
//   quillib build --tracks LIST.tsv --out DRIVE [options]
//   quillib scan  --music FOLDER [--prefix /dos/music] --out DRIVE [options]
//   quillib synth --tracks N [--playlists P] [--seed S] --out DRIVE [options]
//
// DRIVE is the folder that the box mounts as /dos. Options:
//   --key PEM       signing key (default: the development key)
//   --no-sign       leave the track lists unsigned
//   --no-index      write no tracks.idx and no category indexes
//   --make-files    write small placeholder files at the tracks' paths
//   --profile NAME  the profile to write (default: Default)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/quillib/builder.h"
#include "tools/quillib/synth.h"
#include "tools/quillib/tag_scan.h"
#include "tools/quillib/track_list.h"

namespace {

int usage() {
  fprintf(stderr,
          "usage: quillib build --tracks LIST.tsv --out DRIVE [options]\n"
          "       quillib scan --music FOLDER [--prefix /dos/music] --out DRIVE [options]\n"
          "       quillib synth --tracks N [--playlists P] [--seed S] --out DRIVE [options]\n"
          "options: --key PEM, --no-sign, --no-index, --make-files, --profile NAME\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  std::string mode = argv[1];
  std::string tracks, music, prefix = "/dos/music", out, key, profile = "Default";
  long synth_tracks = 0, synth_playlists = 0, seed = 1;
  bool sign = true;
  BuildOptions options;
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
    else if (a == "--playlists" && value(&v)) synth_playlists = strtol(v.c_str(), nullptr, 10);
    else if (a == "--seed" && value(&v)) seed = strtol(v.c_str(), nullptr, 10);
    else if (a == "--no-sign") sign = false;
    else if (a == "--no-index") options.write_index = false;
    else if (a == "--make-files") options.make_files = true;
    else return usage();
  }
  if (out.empty()) return usage();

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
  if (!build_library(plan, out, options, &error)) {
    fprintf(stderr, "quillib: %s\n", error.c_str());
    return 1;
  }
  printf("quillib: %zu tracks, %zu playlists written to %s\n", plan.tracks.size(),
         plan.playlists.size(), out.c_str());
  return 0;
}
