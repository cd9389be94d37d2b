/*
 * Builds a small music library once per process under the device root's /dos, then walks what the
 * builder wrote and keeps each regular file's content, keyed by device path, so fuzz_library_file
 * can hand a target the builder's version of a file it later overwrote. fuzz_library_build must
 * run before fuzz_library_file answers anything but the empty string. fuzz_sign uses a key that is
 * loaded on first use and kept for the rest of the run.
 */
#include "fuzz/fuzz_library.h"

#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <map>
#include <vector>

#include "common/digest.h"
#include "common/settings.h"
#include "fuzz/fuzz_support.h"
#include "quild/library/library.h"
#include "quild/library/library_internal.h"
#include "tools/quillib/builder.h"
#include "tools/quilsign/signer.h"

namespace {

// Function-local static, filled by remember_file during the build and read by fuzz_library_file.
std::map<std::string, std::string>& built_files() {
  static std::map<std::string, std::string> files;
  return files;
}

LibraryPlan tiny_plan() {
  LibraryPlan plan;
  plan.tracks = {
      {"/dos/music/Ada Vale/First Light/01 Morning.mp3", "Morning", "Ada Vale", "First Light", "Folk", 181, 1},
      {"/dos/music/Ada Vale/First Light/02 Harbour.mp3", "Harbour", "Ada Vale", "First Light", "Folk", 202, 2},
      {"/dos/music/Ada Vale/Late Hours/01 Lamps.mp3", "Lamps", "Ada Vale", "Late Hours", "Folk", 95, 1},
      {"/dos/music/Brass Yard/Market/01 Stalls.mp3", "Stalls", "Brass Yard", "Market", "Jazz", 240, 1},
      {"/dos/music/Brass Yard/Market/02 Closing.mp3", "Closing", "Brass Yard", "Market", "Jazz", 133, 2},
  };
  LibPlaylist road;
  road.title = "Road";
  road.bookmark = true;
  road.entries = {{0, -1, -1}, {3, 0, 120}, {3, 120, 240}, {2, -1, -1}};
  LibPlaylist evening;
  evening.title = "Evening";
  evening.force_random = true;
  evening.mag_random = false;
  evening.entries = {{1, -1, -1}, {4, -1, -1}, {0, -1, -1}};
  plan.playlists = {road, evening};
  return plan;
}

// Remembers every regular file of the drive by its device path.
int remember_file(const char* host, const struct stat*, int type, struct FTW*) {
  if (type != FTW_F) return 0;
  // Cuts the root prefix, e.g. "<root>/dos/data/tracks.idx" becomes "/dos/data/tracks.idx", which
  // fuzz_read maps back onto the root.
  std::string device = std::string(host).substr(fuzz_root().size());
  built_files()[device] = fuzz_read(device);
  return 0;
}

SignerKey* signing_key() {
  // Loaded once; a key that cannot be loaded aborts the run, since no playlist could be signed.
  static SignerKey* key = [] {
    std::string error;
    SignerKey* k = signer_load_key(default_key_path(), &error);
    if (!k) {
      fprintf(stderr, "fuzz: %s\n", error.c_str());
      abort();
    }
    return k;
  }();
  return key;
}

}  // namespace

void fuzz_library_build() {
  // The static initialiser runs the build only at the first call; a failed build aborts rather
  // than fuzzing an empty drive.
  static const bool built = [] {
    BuildOptions options;
    options.key_path = default_key_path();
    options.quiet = true;
    std::string error;
    if (!build_library(tiny_plan(), fuzz_root() + "/dos", options, &error)) {
      fprintf(stderr, "fuzz: %s\n", error.c_str());
      abort();
    }
    // Contents are captured right after the build, so inputs that overwrite these files later do
    // not change what fuzz_library_file returns.
    nftw((fuzz_root() + "/dos").c_str(), remember_file, 16, FTW_PHYS);
    return true;
  }();
  (void)built;
}

const std::string& fuzz_library_file(const std::string& device_path) {
  // Static, so the returned reference stays valid for a path the builder never wrote.
  static const std::string none;
  auto it = built_files().find(device_path);
  return it == built_files().end() ? none : it->second;
}

void fuzz_sign(const std::string& device_path) {
  // "/dos/data/Profiles/Default/p0.m3u" gives ".../p0.sig"; a path without a dot gets ".sig"
  // appended to the whole path.
  std::string companion = device_path.substr(0, device_path.rfind('.')) + ".sig";
  std::vector<unsigned char> sig;
  std::string error;
  // Any failing step, or an empty file, removes the companion, so no signature from an earlier
  // input stays behind.
  if (fuzz_read(device_path).empty() ||
      !signer_sign_file(signing_key(), device_path, DIGEST_MD5, &sig, &error) ||
      !signer_write_companion(device_path, KeyRef(), DIGEST_MD5, sig, &error))
    fuzz_remove(companion);
}

void fuzz_library_restart() {
  ini_flush();
  library_reset_process_state();
}
