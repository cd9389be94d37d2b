// The current browse view: what a disc and a track are in the browse mode
// in force (playlists and provider discs, or artists, genres, albums, or
// the alphabet prompts). Requests and the player both ask through here.
#pragma once

#include <cstdint>

// The library's view number of a browse mode: 44 -> 0, 45 -> 2, 46 -> 1,
// 47 -> 3; alphabet mode counts as the playlist view.
int view_of_mode(int32_t browse_mode);
bool is_category_mode(int32_t browse_mode);

int32_t view_num_discs();
int32_t view_num_tracks(int32_t disc);
const char* view_disc_name(int32_t disc);
const char* view_track_file(int32_t disc, int32_t track);
const char* view_track_title(int32_t disc, int32_t track);
const char* view_track_artist(int32_t disc, int32_t track);
const char* view_track_db_title(int32_t disc, int32_t track);
const char* view_track_genre(int32_t disc, int32_t track);
const char* view_track_album(int32_t disc, int32_t track);
int32_t view_track_length(int32_t disc, int32_t track);

