// Category views: genres, artists and albums shown as discs, from the
// category databases (genre.db, artist.db, album.db) or, with an indexed
// track database, from the profile's index files. Categories and entries
// are numbered from 1.
#pragma once

enum View { VIEW_PLAYLISTS = 0, VIEW_GENRES = 1, VIEW_ARTISTS = 2, VIEW_ALBUMS = 3, VIEW_TITLES = 4 };

// The family of operations per view (1 .. 4; other views have no
// categories). Loads the view's categories on first use.
int category_count(int view);
// The name of category c (the name column of its first entry).
const char* category_name(int view, int c);
// Entry count of category c; 0 when there is no such category.
int category_size(int view, int c);
// Column `column` of entry e of category c; defaults: column 2
// "Unknown Artist", 3 "Unknown Album", 4 "Unknown Genre", others "Unknown".
const char* category_item(int view, int c, int e, int column);
const char* category_item_path(int view, int c, int e);
// The entry's length in seconds; 0 when unknown.
int category_item_length(int view, int c, int e);
// Number of categories whose name starts with `text` (with an indexed
// database: whose name starts with its first letter); the first one goes
// to *category.
int category_find_prefix(int view, const char* text, int* category);

// The first album entry whose file is `path` (ignoring case); only without
// an indexed database.
bool album_of_path(const char* path, int* album, int* entry);
// Maps a position from one view to another (browse-mode change); false when
// the track cannot be found in the new view.
bool map_position(int from, int disc, int track, int to, int* out_disc, int* out_track);
// The prompt played in alphabet mode: the artist's name prompt of album
// `disc`, entry `track` when alphabet mode was entered from the albums view
// (saved_view VIEW_ALBUMS), else the letter prompt of `track`.
const char* alpha_prompt_file(int saved_view, int disc, int track);
// The display title of an entry: its file name without folder and extension.
const char* category_track_title(int view, int c, int e);
