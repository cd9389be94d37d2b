// Plain track lists: one track per line, tab-separated
//   path  title  artist  album  genre  length  number  [playlists]
// where the optional last column names the playlists (comma-separated) that
// hold the track, in file order. Lines starting with '#' are comments; a
// line "!playlist<TAB>Title[<TAB>option...]" declares a playlist ahead of
// its tracks, with options bookmark, no_mag_random and force_random.
// Without any playlist column every album becomes a playlist.
#pragma once

#include <string>

#include "tools/quillib/builder.h"

bool read_track_list(const std::string& path, LibraryPlan* plan, std::string* error);

// One playlist per album ("Artist - Album"), albums in name order.
void playlists_by_album(LibraryPlan* plan);
