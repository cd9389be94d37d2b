// The longest texts the box reads back whole. The daemon reads track-list
// lines into 512 bytes, tracks.db lines into 1024 bytes while it scans for
// a file (4096 by record, 2048 in the category databases), settings lines
// into 512 bytes and section names into 128, and answers texts in 512-byte
// records. The builder keeps every field within these limits: a path that
// does not fit is refused (a cut path would name another file); other texts
// are cut at a character boundary.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tools/quillib/builder.h"

// Every track line of a track list (path, two tabs, two positions of up to
// seven digits) stays within 510 characters.
constexpr size_t MAX_PATH_BYTES = 480;
// With a path of MAX_PATH_BYTES, the four texts, the numbers and the tabs a
// tracks.db line stays within 1022 characters.
constexpr size_t MAX_TITLE_BYTES = 200;
constexpr size_t MAX_ARTIST_BYTES = 120;
constexpr size_t MAX_ALBUM_BYTES = 120;
constexpr size_t MAX_GENRE_BYTES = 60;
constexpr size_t MAX_DISC_NAME_BYTES = 200;
// A profile is a folder name and a section name of Profiles.ini.
constexpr size_t MAX_PROFILE_BYTES = 64;
// Lengths and album numbers kept to the digits counted above.
constexpr int MAX_LENGTH_SECONDS = 9999999;
constexpr int MAX_ALBUM_NUMBER = 999999;

// At most `max` bytes of `text`, never cutting a UTF-8 sequence; trailing
// blanks of the cut are dropped.
std::string cut_utf8(const std::string& text, size_t max);

// Makes the plan fit: removes tracks whose path is too long or holds a tab
// or line end (with their playlist entries, and playlists left without
// any), tidies the blanks of every text and cuts texts that are too long.
// One note per change, for the user.
void fit_plan(LibraryPlan* plan, std::vector<std::string>* notes);

// Why a profile name cannot be used (empty when it can).
std::string profile_name_problem(const std::string& name);
