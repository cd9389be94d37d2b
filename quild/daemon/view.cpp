/*
 * Answers each disc and track question for the browse mode in force by picking one source per
 * call: the library's category views in artist, genre and album modes, spoken prompts in alphabet
 * mode, the owning client for provider discs, and the playlists otherwise. Every function tests
 * category mode first, so a category number is never read as a playlist or provider disc.
 */
#include "quild/daemon/view.h"

#include <cstdio>
#include <cstring>

#include "proto/message.h"
#include "quild/daemon/providers.h"
#include "quild/daemon/state.h"
#include "quild/library/library.h"

namespace {

int cur_view() { return view_of_mode(play.browse_mode); }

// The view whose track titles and artists stand in alphabet mode.
int alpha_view() {
  return is_category_mode(play.saved_browse_mode) ? view_of_mode(play.saved_browse_mode) : 0;
}

// In category modes disc numbers count categories from 1 and may fall where provider discs sit, so
// only playlist numbering reaches a provider.
bool provider_here(int32_t disc) {
  return !is_category_mode(play.browse_mode) && is_provider_disc(disc);
}

// Column 1 has no default of its own in the library, so a missing title comes back as the generic
// Unknown and is swapped for the caller's text, such as Unknown Title.
const char* category_text(int view, int32_t disc, int32_t track, int column, const char* unknown) {
  const char* s = category_item(view, disc, track, column);
  return strcmp(s, "Unknown") == 0 ? unknown : s;
}

}  // namespace

int view_of_mode(int32_t browse_mode) {
  switch (browse_mode) {
    case BROWSE_GENRES: return VIEW_GENRES;
    case BROWSE_ARTISTS: return VIEW_ARTISTS;
    case BROWSE_ALBUMS: return VIEW_ALBUMS;
    default: return VIEW_PLAYLISTS;
  }
}

bool is_category_mode(int32_t browse_mode) {
  return browse_mode == BROWSE_ARTISTS || browse_mode == BROWSE_GENRES ||
         browse_mode == BROWSE_ALBUMS;
}

// Alphabet mode lands here as well: the playlists plus the provider discs that follow them without
// a gap.
int32_t view_num_discs() {
  if (is_category_mode(play.browse_mode)) return category_count(cur_view());
  return num_discs() + provider_count();
}

int32_t view_num_tracks(int32_t disc) {
  if (is_category_mode(play.browse_mode)) return category_size(cur_view(), disc);
  if (provider_here(disc)) return provider_tracks(disc);
  return disc_track_count(disc);
}

const char* view_disc_name(int32_t disc) {
  if (is_category_mode(play.browse_mode)) return category_name(cur_view(), disc);
  if (provider_here(disc)) return provider_name(disc);
  return disc_title(disc);
}

// After the album view, disc and track in alphabet mode name an album entry whose artist's spoken
// name is played; otherwise the track is the prompt's letter. A provider may block here for up to
// PROVIDER_TIMEOUT_MS and yields Error when it is closed.
const char* view_track_file(int32_t disc, int32_t track) {
  if (is_category_mode(play.browse_mode)) return category_item_path(cur_view(), disc, track);
  if (play.browse_mode == BROWSE_ALPHA)
    return alpha_prompt_file(play.saved_browse_mode == BROWSE_ALBUMS ? VIEW_ALBUMS : VIEW_PLAYLISTS,
                             disc, track);
  if (provider_here(disc)) return provider_query(MSG_PROVIDER_GET_FILE, disc, track);
  return track_file(disc, track);
}

// Alphabet mode takes titles from the category view saved before it; a category title is the
// entry's file name without folder or extension.
const char* view_track_title(int32_t disc, int32_t track) {
  int view = is_category_mode(play.browse_mode) ? cur_view()
             : play.browse_mode == BROWSE_ALPHA ? alpha_view()
                                                : VIEW_PLAYLISTS;
  if (view != VIEW_PLAYLISTS) return category_track_title(view, disc, track);
  if (provider_here(disc)) return provider_query(MSG_PROVIDER_GET_TITLE, disc, track);
  return track_title(disc, track);
}

const char* view_track_artist(int32_t disc, int32_t track) {
  if (is_category_mode(play.browse_mode)) return category_item(cur_view(), disc, track, 2);
  if (play.browse_mode == BROWSE_ALPHA && play.saved_browse_mode == BROWSE_ALBUMS)
    return category_item(VIEW_ALBUMS, disc, track, 2);
  return track_artist(disc, track);
}

const char* view_track_db_title(int32_t disc, int32_t track) {
  if (is_category_mode(play.browse_mode))
    return category_text(cur_view(), disc, track, 1, "Unknown Title");
  return track_db_title(disc, track);
}

const char* view_track_genre(int32_t disc, int32_t track) {
  if (is_category_mode(play.browse_mode)) return category_item(cur_view(), disc, track, 4);
  return track_genre(disc, track);
}

const char* view_track_album(int32_t disc, int32_t track) {
  if (is_category_mode(play.browse_mode)) return category_item(cur_view(), disc, track, 3);
  return track_album(disc, track);
}

int32_t view_track_length(int32_t disc, int32_t track) {
  if (is_category_mode(play.browse_mode)) return category_item_length(cur_view(), disc, track);
  return track_play_length(disc, track);
}
