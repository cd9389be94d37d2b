// A drive for library tests: a temporary device root, files written at
// device paths, track lists signed with the development key, and the
// library's process-wide state cleared before and after.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "common/settings.h"
#include "quild/library/library.h"
#include "quild/library/library_internal.h"
#include "tests/support/temp_root.h"
#include "tools/quillib/builder.h"

constexpr const char* PROFILE_DIR = "/dos/data/Profiles/Default/";

class LibraryDrive {
 public:
  LibraryDrive() {
    ini_flush();
    library_reset_process_state();
  }
  ~LibraryDrive() {
    library_reset_process_state();
    ini_flush();
  }

  void write(const std::string& device_path, const std::string& content) const {
    root.write(device_path, content);
  }

  // Little-endian 32-bit integers, as the box's binary files hold them.
  static std::string le32(const std::vector<int32_t>& values) {
    std::string out;
    for (int32_t v : values)
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(static_cast<uint32_t>(v) >> (8 * i)));
    return out;
  }
  void write_le32(const std::string& device_path, const std::vector<int32_t>& values) const {
    write(device_path, le32(values));
  }

  void sign(const std::string& device_path) const {
    std::string error;
    ASSERT_TRUE(sign_files({root.path(device_path)}, default_key_path(), &error)) << error;
  }

  // Disc `disc` of the profile Default: its signed track list and, when
  // given, its settings.
  void disc(int disc, const std::string& m3u, const std::string& pbx = "") const {
    std::string base = std::string(PROFILE_DIR) + "p" + std::to_string(disc - 1);
    write(base + ".m3u", m3u);
    sign(base + ".m3u");
    if (!pbx.empty()) write(base + ".pbx", pbx);
  }

  // A whole library from the builder, under this root's /dos.
  void build(const LibraryPlan& plan, bool index = true) const {
    BuildOptions o;
    o.write_index = index;
    o.key_path = default_key_path();
    o.quiet = true;
    std::string error;
    ASSERT_TRUE(build_library(plan, root.path("/dos"), o, &error)) << error;
  }

  TempRoot root;
};

// A small library: tracks given as (path, title, artist, album, genre,
// length, number), one playlist holding them all.
inline LibraryPlan small_plan(const std::vector<LibTrack>& tracks) {
  LibraryPlan plan;
  plan.tracks = tracks;
  LibPlaylist pl;
  pl.title = "All";
  for (size_t i = 0; i < tracks.size(); ++i) pl.entries.push_back({static_cast<int>(i), -1, -1});
  plan.playlists.push_back(pl);
  return plan;
}

// The process's peak resident memory in KiB: a count believed from a lying
// file shows as a jump here.
inline long peak_rss_kib() {
  struct rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}
constexpr long MEMORY_JUMP_KIB = 64 * 1024;
