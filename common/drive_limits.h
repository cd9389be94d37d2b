// The largest file of each kind that a daemon reads from the drive, and the
// largest counts it believes. The drive is written by a PC and may hold
// anything; a file above its cap is refused as if it were corrupt, and a
// count above its cap is not believed, so no file can make a daemon take
// more memory or time than these figures allow. README lists them.
#pragma once

#include <cstdint>

// Numbers a changer position can carry: two base-100 digits each.
constexpr int MAX_DISCS = 9999;
constexpr int MAX_TRACKS = 9999;
// Records of the track database (tracks.idx, tracks.dat): well above the
// largest library a drive of the box holds.
constexpr int MAX_DB_RECORDS = 250000;
// Categories of a view (artists, genres, albums) and entries per category.
constexpr int MAX_CATEGORY_COUNT = MAX_DISCS;
constexpr int MAX_CATEGORY_ENTRIES = MAX_TRACKS;

constexpr int64_t KiB = 1024;
constexpr int64_t MiB = 1024 * KiB;

// Settings files: quilrig.ini, exec.ini, Profiles.ini and a disc's .pbx.
constexpr int64_t CAP_SETTINGS = 256 * KiB;
// A ".sig" companion.
constexpr int64_t CAP_SIGNATURE = 1024;
// The key file: 256 records of 266 bytes.
constexpr int64_t CAP_KEY_FILE = 256 * 266;
// Programs (player, stoppers, started programs, the disk and logic tools,
// the companion, the program that serves older controllers) and the
// authentication files checked with a player. Each is held in memory as a
// sealed copy while it may run.
constexpr int64_t CAP_PROGRAM = 16 * MiB;
// Firmware images for the uC: a 7-byte header and at most 64 KiB.
constexpr int64_t CAP_PAC = 7 + 0xffff;
// Logic-device images.
constexpr int64_t CAP_LOGIC_IMAGE = 4 * MiB;
// A disc's track list (.m3u): two 512-byte lines for each of MAX_TRACKS.
constexpr int64_t CAP_TRACK_LIST = 16 * MiB;
// A disc's database ids (.idx) and a category's entries (N.idx).
constexpr int64_t CAP_TRACK_IDS = 4 * int64_t{MAX_TRACKS};
// The track database: its text lines, its index of line offsets (a count,
// then one offset per record) and its positions (32 bytes per record).
constexpr int64_t CAP_TRACKS_DB = 64 * MiB;
constexpr int64_t CAP_TRACKS_IDX = 4 + 4 * int64_t{MAX_DB_RECORDS};
constexpr int64_t CAP_TRACKS_DAT = 32 * int64_t{MAX_DB_RECORDS};
// Track counts per disc, or entry counts per category (num_tracks.db).
constexpr int64_t CAP_COUNTS = 4 + 4 * int64_t{MAX_DISCS};
// A view's first category per letter (alpha.db).
constexpr int64_t CAP_ALPHA = 26 * 4;
// A category database read without the index (one line per track).
constexpr int64_t CAP_CATEGORY_DB = 64 * MiB;
// A bookmark (.bmk): track and second.
constexpr int64_t CAP_BOOKMARK = 8;
// What quild keeps of the library (texts, record caches, category entries),
// from files nobody signed: at most this much in all.
constexpr int64_t LIBRARY_CACHE_BUDGET = 24 * MiB;

// Small text files of the daemons' own (the library stamp /tmp/md5pl).
constexpr int64_t CAP_STAMP = 4 * KiB;
