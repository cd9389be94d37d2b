// Playlists as discs: the track lists (.m3u), disc settings (.pbx), database
// ids (.idx) and bookmarks (.bmk) of the active profile, loaded lazily into
// the disc table. Discs and tracks are numbered from 1; disc n is stored
// under the file number n - 1.
//
// Texts returned here stay valid until the next call of the same function
// (path builders) or until the library is freed (titles and files); a query
// out of range gives its default text, never a failure.
#pragma once

// Keep the titles of track lists as they load (on at start; the daemon
// switches it off when text is disabled).
extern bool keep_titles;

// The file of disc `disc` ("<prefix><disc-1>.m3u"); checks its signature
// the first time and returns "/dev/null" (printing "Corrupt <path>") when
// the check fails. The empty text for disc < 1.
const char* m3u_path(int disc);
// The same for the disc's settings, database ids and bookmark; the empty
// text for disc < 1.
const char* pbx_path(int disc);
const char* idx_path(int disc);
const char* bmk_path(int disc);

// Number of lines of a file (device path) that do not start with '#'; every
// 512-byte read counts as one line. 0 when the file cannot be opened.
int count_track_lines(const char* path);

// True when the disc's track list or settings file exists.
bool disc_exists(int disc);
// Loads the disc's settings: 0 when neither its .m3u nor its .pbx exists.
int load_disc_info(int disc);
// Loads the disc's track list (and its settings first); always 1.
int load_disc_tracks(int disc);

// Track count; 0 outside 1 .. num_discs().
int disc_track_count(int disc);
// The disc's title, or "Unnamed Disc" / "Empty Disc" / "Corrupt Disc".
const char* disc_title(int disc);
// The track's file path; "/dev/null" when there is no such track.
const char* track_file(int disc, int track);
// The track's title; "Unnamed Track" when it has none.
const char* track_title(int disc, int track);
// Start and end of the track within its file, in seconds; 0 when unknown
// (an end of 0 means: play to the end of the file).
int track_start(int disc, int track);
int track_end(int disc, int track);

// 1 when the disc keeps a bookmark.
int bookmarks_enabled(int disc);
// Remembers a bookmark in memory (disc keeps bookmarks, track > 0,
// seconds >= 0): 1, else 0 and nothing changes.
int remember_bookmark(int disc, int track, int seconds);
// Writes the disc's .bmk file whole (through a temporary file and a
// rename): 1 on success, 0 when the disc keeps no bookmark or writing fails.
int write_bookmark(int disc, int track, int seconds);
// The remembered bookmark, else the one in the .bmk file, with track <= 0
// read as 1 and negative seconds as 0: 1; 0 when the disc keeps no bookmark,
// an output is null, or no bookmark is stored.
int read_bookmark(int disc, int* track, int* seconds);
