// The playlist files of a disc: the input holds disc 1's track list (.m3u),
// settings (.pbx), database ids (.idx) and bookmark (.bmk), and the
// profile's stored track counts (num_tracks.db), in this order (see
// fuzz_support.h). Disc 2 and the track database stay as the builder made
// them. Every input starts from a fresh library state, so no cache of an
// earlier input answers for this one.
//
// Flags: 1 the track list is signed (otherwise a non-empty one is
// "Corrupt"); 2 titles are not kept; 4 the track database is not indexed;
// 8 the library is freed before it is built (stored counts no longer
// trusted); 16 Profiles.ini names no disc count (the discs are counted).
#include <algorithm>
#include <string>

#include "fuzz/fuzz_library.h"
#include "fuzz/fuzz_support.h"
#include "quild/library/library.h"
#include "quild/library/library_internal.h"

namespace {

constexpr int TRACK_LIMIT = 48;  // tracks asked per disc, besides the last ones

const std::string P0 = std::string(FUZZ_PROFILE_DIR) + "p0";
constexpr const char* TRACKS_IDX = "/dos/data/tracks.idx";

void ask_track(int disc, int track) {
  fuzz_touch(track_file(disc, track));
  fuzz_touch(track_title(disc, track));
  FUZZ_CHECK(track_start(disc, track) >= 0);
  FUZZ_CHECK(track_end(disc, track) >= 0);
  fuzz_touch(track_artist(disc, track));
  fuzz_touch(track_album(disc, track));
  fuzz_touch(track_genre(disc, track));
  fuzz_touch(track_db_title(disc, track));
  fuzz_touch(track_comment(disc, track));
  FUZZ_CHECK(track_length(disc, track) >= 0);
  FUZZ_CHECK(track_play_length(disc, track) >= 0);
  for (int view = VIEW_GENRES; view <= VIEW_ALBUMS; ++view) {
    int d = 0, t = 0;
    map_position(VIEW_PLAYLISTS, disc, track, view, &d, &t);
  }
}

void ask_disc(int disc) {
  fuzz_touch(m3u_path(disc));
  fuzz_touch(pbx_path(disc));
  fuzz_touch(idx_path(disc));
  fuzz_touch(bmk_path(disc));
  disc_exists(disc);
  fuzz_touch(disc_title(disc));
  int count = disc_track_count(disc);
  FUZZ_CHECK(count >= 0);
  disc_in_mag_random(disc);
  disc_forces_random(disc);

  for (int t = -1; t <= std::min(count, TRACK_LIMIT) + 1; ++t) ask_track(disc, t);
  for (int t = std::max(count - 1, TRACK_LIMIT + 2); t <= count + 1; ++t) ask_track(disc, t);

  int track = 0, seconds = 0;
  int enabled = bookmarks_enabled(disc);
  int stored = read_bookmark(disc, &track, &seconds);
  FUZZ_CHECK(!stored || (enabled && track >= 1 && seconds >= 0));
  // A remembered bookmark is what reads back.
  if (remember_bookmark(disc, 3, 17)) {
    FUZZ_CHECK(enabled);
    FUZZ_CHECK(read_bookmark(disc, &track, &seconds) == 1 && track == 3 && seconds == 17);
  } else {
    FUZZ_CHECK(!enabled);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_library_build();
  FuzzFiles in = fuzz_split(data, size, 5);
  in.place(0, P0 + ".m3u");
  if (in.flags & 1)
    fuzz_sign(P0 + ".m3u");
  else
    fuzz_remove(P0 + ".sig");
  in.place(1, P0 + ".pbx");
  in.place(2, P0 + ".idx");
  in.place(3, P0 + ".bmk");
  in.place(4, std::string(FUZZ_PROFILE_DIR) + "num_tracks.db");
  if (in.flags & 4)
    fuzz_remove(TRACKS_IDX);
  else
    fuzz_write(TRACKS_IDX, fuzz_library_file(TRACKS_IDX));
  std::string ini = fuzz_library_file(FUZZ_PROFILES_INI);
  if (in.flags & 16) {
    size_t at = ini.find("num_discs=");
    if (at != std::string::npos) ini.erase(at, ini.find('\n', at) - at);
  }
  fuzz_write(FUZZ_PROFILES_INI, ini);

  fuzz_library_restart();
  if (in.flags & 2) keep_titles = false;
  if (in.flags & 8) pl_free();
  pl_init();
  int discs = num_discs();
  FUZZ_CHECK(discs >= 0 && discs <= MAX_DISCS);
  for (int d = -1; d <= discs + 1; ++d) ask_disc(d);
  FUZZ_CHECK(count_track_lines((P0 + ".m3u").c_str()) >= 0);
  return 0;
}
