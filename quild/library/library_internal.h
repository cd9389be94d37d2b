// What the library's modules share with one another and nobody else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/drive_limits.h"
#include "quild/library/text_store.h"

// Disc and track numbers beyond what a changer position can carry (two
// base-100 digits each, common/drive_limits.h) are not believed when a
// stored count claims them.

constexpr size_t PATH_SIZE = 1024;   // device paths built by the library
constexpr size_t PREFIX_SIZE = 600;  // the playlist prefix: data folder and profile
constexpr const char* NO_FILE = "/dev/null";

// ---- profiles.cpp
// "<data dir>Profiles/<profile>/p", the start of every playlist file name.
const char* playlist_prefix();
// False once the library has been freed for the first time: from then on
// stored track counts are not used.
bool trust_stored_counts();

// Returns the library to the state of a fresh process: no tables, caches or
// remembered switches, stored counts trusted again, titles kept. For tests
// and tools that build several libraries in one process.
void library_reset_process_state();

// ---- playlists.cpp
// Allocates the disc table for `count` discs, every entry in its initial
// state; disc_table_free releases it (the table is then empty).
void disc_table_reset(int count);
void disc_table_free();
// A track count from num_tracks.db, taken in place of counting lines.
void disc_set_stored_count(int disc, int count);
// The track's file (a pooled text) and database id (0: none); false when
// the disc has no such track. Loads the track list when needed.
bool disc_track(int disc, int track, const char** file, int32_t* db_id);
// The track's length as its start and end cut it; 0 when not cut.
int disc_piece_length(int disc, int track);
// The disc's own mag_random setting (its settings loaded when needed); 1 for
// a disc outside the table.
int disc_mag_random_setting(int disc);

// ---- track_db.cpp
// The texts shared by track lists and record caches (file paths, artists,
// albums, genres). Emptied only when the track database changes.
StringPool& text_pool();
// Reads tracks.idx when the library is built; drops the record caches when
// the database files differ from the ones they were filled from.
void track_db_open();
// Forgets the index and every cache.
void track_db_forget();
// The cached columns of a record; empty texts when it has none. The record
// must have been loaded with load_db_record.
const char* cached_path(int record);
const char* cached_artist(int record);
const char* cached_album(int record);
const char* cached_genre(int record);
int cached_length(int record);
// Column `column` of the tracks.db line that starts with the file `path`
// (scanning from the top), copied into out; false when there is none.
bool db_scan_column(const char* path, int column, char* out, size_t out_size);
// The database length of a track of a track list: by record when indexed,
// else by scan.
int db_length_of(const char* path, int32_t db_id);

// ---- categories.cpp
// Sets up the category descriptors for the active profile; their contents
// load again on next use.
void categories_reset(bool bad_album_db);

// ---- file helpers (track_db.cpp)
// Reads up to n little-endian 32-bit integers; the number read whole.
size_t read_le32(FILE* f, int32_t* out, size_t n);
// The size of an open file, or -1.
int64_t open_file_size(FILE* f);
// Reads a little-endian count, then up to that many integers into `values`.
// The count is held to what the file can hold, so a lying count never
// allocates more than the file's size; a negative one reads as 0. false
// when the file has no count.
bool read_counted_le32(FILE* f, std::vector<int32_t>* values);
// Splits a line in place at runs of tabs (the last column ends at CR or
// LF); the number of columns, at most max.
int split_runs(char* line, char** cols, int max);
// Converts a decimal column, clamped to the range of int.
int to_int(const char* text);

// Copies as much of src as fits, always terminated.
inline void copy_text(char* dst, size_t size, const char* src) {
  if (size == 0) return;
  size_t n = strnlen(src, size - 1);
  memcpy(dst, src, n);
  dst[n] = '\0';
}
