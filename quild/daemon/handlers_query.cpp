// Requests answered from the library in the current browse view, and the
// track-database requests by record number.
#include <cstdlib>

#include "common/log.h"
#include "quild/daemon/dispatch.h"
#include "quild/daemon/state.h"
#include "quild/daemon/view.h"
#include "quild/library/library.h"

namespace {

void done(Message* m) { m->status = STATUS_DONE; }

// Text queries never refuse: they answer done with whatever text the lookup gives.
void done_text(Message* m, const char* text) {
  msg_set_text(m, text);
  done(m);
}

// Disc and track numbers in these queries are read in the current browse view, as the view_*
// lookups take them.
void num_discs_q(Message* m, int) {
  m->disc = view_num_discs();
  done(m);
}

void num_tracks_q(Message* m, int) {
  m->track = view_num_tracks(m->disc);
  done(m);
}

void disc_name(Message* m, int) { done_text(m, view_disc_name(m->disc)); }
void track_file_q(Message* m, int) { done_text(m, view_track_file(m->disc, m->track)); }
void track_title_q(Message* m, int) { done_text(m, view_track_title(m->disc, m->track)); }
void track_artist_q(Message* m, int) { done_text(m, view_track_artist(m->disc, m->track)); }
void track_db_title_q(Message* m, int) { done_text(m, view_track_db_title(m->disc, m->track)); }
void track_genre_q(Message* m, int) { done_text(m, view_track_genre(m->disc, m->track)); }
void track_album_q(Message* m, int) { done_text(m, view_track_album(m->disc, m->track)); }
// The comment and TOC queries answer with fixed text, not library data.
void track_comment_q(Message* m, int) { done_text(m, "Comment"); }

void track_length_q(Message* m, int) {
  m->seconds = view_track_length(m->disc, m->track);
  done(m);
}

// Maps the asked position from the current view to the playlist view and answers with that
// playlist's title; refused when the position maps nowhere or the title is empty.
void track_playlist(Message* m, int) {
  int from = view_of_mode(play.browse_mode);
  int disc = 0, track = 0;
  const char* title = "";
  if (map_position(from, m->disc, m->track, VIEW_PLAYLISTS, &disc, &track))
    title = disc_title(disc);
  msg_set_text(m, title);
  m->status = title[0] ? STATUS_DONE : STATUS_REFUSED;
}

void db_num_tracks(Message* m, int) {
  m->disc = db_track_count();
  done(m);
}

void db_query_60(Message* m, int) { m->status = STATUS_REFUSED; }
// Database queries take the record number in track; db_number_q also answers in that field.
void db_file_q(Message* m, int) { done_text(m, db_file(m->track)); }
void db_artist_q(Message* m, int) { done_text(m, db_artist(m->track)); }
void db_title_q(Message* m, int) { done_text(m, db_title(m->track)); }
void db_album_q(Message* m, int) { done_text(m, db_album(m->track)); }
void db_toc_q(Message* m, int) { done_text(m, "No TOC"); }
void db_genre_q(Message* m, int) { done_text(m, db_genre(m->track)); }

void db_number_q(Message* m, int) {
  m->track = db_number(m->track);
  done(m);
}

void db_set_68(Message*, int) {}

void db_query_69(Message* m, int) {
  m->track = 0;
  done(m);
}

}  // namespace

const HandlerEntry query_handlers[] = {
    {MSG_GET_NUM_DISCS, num_discs_q},
    {MSG_GET_NUM_TRACKS, num_tracks_q},
    {MSG_GET_DISC_NAME, disc_name},
    {MSG_GET_TRACK_FILE, track_file_q},
    {MSG_GET_TRACK_TITLE, track_title_q},
    {MSG_GET_TRACK_ARTIST, track_artist_q},
    {MSG_GET_TRACK_DB_TITLE, track_db_title_q},
    {MSG_GET_TRACK_GENRE, track_genre_q},
    {MSG_GET_TRACK_COMMENT, track_comment_q},
    {MSG_GET_TRACK_LENGTH, track_length_q},
    {MSG_GET_TRACK_PLAYLIST, track_playlist},
    {MSG_GET_TRACK_ALBUM, track_album_q},
    {MSG_GET_DB_NUM_TRACKS, db_num_tracks},
    {MSG_DB_QUERY_60, db_query_60},
    {MSG_GET_DB_FILE, db_file_q},
    {MSG_GET_DB_ARTIST, db_artist_q},
    {MSG_GET_DB_TITLE, db_title_q},
    {MSG_GET_DB_ALBUM, db_album_q},
    {MSG_GET_DB_TOC, db_toc_q},
    {MSG_GET_DB_GENRE, db_genre_q},
    {MSG_GET_DB_NUMBER, db_number_q},
    {MSG_DB_SET_68, db_set_68},
    {MSG_DB_QUERY_69, db_query_69},
    {0, nullptr},
};
