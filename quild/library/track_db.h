// The track database: tracks.db (one tab-separated line per track),
// tracks.idx (the line offsets) and tracks.dat (each track's position in
// every view). Texts are answered from compact record caches when the
// database is indexed, and by scanning tracks.db otherwise.
#pragma once

// Per-track questions by disc and track (playlist view); defaults
// "Unknown Artist", "Unknown Title", "Unknown Album", "Unknown Genre", 0.
const char* track_artist(int disc, int track);
const char* track_db_title(int disc, int track);
const char* track_album(int disc, int track);
const char* track_genre(int disc, int track);
int track_length(int disc, int track);
// The track's length as the track list cuts it (end - start), else its
// length in the database.
int track_play_length(int disc, int track);
const char* track_comment(int disc, int track);

// Questions by database record number (1 .. db_track_count()); all need an
// indexed database and give their defaults otherwise.
const char* db_file(int record);    // "/dev/null"
const char* db_artist(int record);  // "Unknown Artist"
const char* db_title(int record);   // "Unknown Title"
const char* db_album(int record);   // "Unknown Album"
const char* db_genre(int record);   // "Unknown Genre"
int db_number(int record);          // the track's number in its album; 0
const char* db_toc(int record);     // "No TOC"
int db_track_count();

// Column `column` of the record's line, read from tracks.db; "Unknown" when
// the line cannot be read or has fewer columns.
const char* db_field(int record, int column);
// Fills the record caches for one record: 1 when the record is cached, 0
// when the database is not indexed or the record is out of range.
int load_db_record(int record);
// The record's (row, column) in a view (0 playlists, 1 genres, 2 artists,
// 3 albums) from tracks.dat: true when both are at least 1.
bool db_record_position(int record, int view, int* row, int* column);
