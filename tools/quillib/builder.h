// The library builder: writes a complete, consistent drive library (track
// database, its index and view positions, category databases, a profile's
// playlists with signatures, track counts and category indexes) under the
// folder that the box mounts as /dos.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/quilsign/signer.h"

struct LibTrack {
  std::string path;  // device path on the box, e.g. /dos/music/Artist/Album/01 Song.mp3
  std::string title;
  std::string artist;
  std::string album;
  std::string genre;
  int length = 0;  // seconds
  int number = 0;  // number within its album
  // Who the album is by, when the tags say: an album of many artists is
  // one album under this name (or "Various Artists" for a compilation
  // without one). Not stored in tracks.db.
  std::string album_artist = {};
  bool compilation = false;
};

// The artist an album is grouped under: the album artist, "Various
// Artists" for a compilation without one, else the track's artist.
std::string album_group(const LibTrack& t);

struct PlaylistEntry {
  int track = 0;   // index into LibraryPlan::tracks
  int start = -1;  // piece of a file: start and end in seconds; -1 = whole file
  int end = -1;
};

struct LibPlaylist {
  std::string title;
  std::vector<PlaylistEntry> entries;
  bool bookmark = false;
  bool mag_random = true;
  bool force_random = false;
};

struct LibraryPlan {
  std::vector<LibTrack> tracks;
  std::vector<LibPlaylist> playlists;
  std::string profile = "Default";
};

struct BuildOptions {
  bool write_index = true;  // tracks.idx and the profile's category indexes
  std::string key_path;    // signing key (PEM); empty: track lists stay unsigned
  KeyRef key_ref;          // how the track lists' signatures name that key
  bool make_files = false;  // small placeholder files where the tracks' files are missing
  bool activate = false;    // make the built profile the active one (it is anyway
                            // when the drive names none)
  bool quiet = false;
};

// What a build wrote, for the user.
struct BuildSummary {
  size_t db_tracks = 0;        // records of tracks.db
  size_t kept_for_others = 0;  // records kept only for other profiles' playlists
  std::string active_profile;
  std::vector<std::string> profiles;  // every profile of the drive
  size_t files_made = 0;  // placeholders written
  size_t files_kept = 0;  // track files already there, left alone
};

// The views of the box, as the builder numbers them.
enum BuildView { BUILD_GENRES = 0, BUILD_ARTISTS = 1, BUILD_ALBUMS = 2 };

// One category: its name and its tracks (indexes into the plan), in order.
struct BuiltCategory {
  std::string name;
  std::vector<int> tracks;
};

// The categories of a view, sorted and grouped as the box reads them. The
// box leaves paths through a folder named tts (its voice prompts) out of
// every category; `with_tts_folders` groups them too (for playlists).
std::vector<BuiltCategory> build_categories(const LibraryPlan& plan, BuildView view,
                                            bool with_tts_folders = false);

// Writes the library under `dos_dir` (the drive folder). The plan becomes
// the profile plan.profile; other profiles already on the drive stay as
// they are, and the track database holds the tracks of all of them. Texts
// longer than the box reads are cut, tracks whose path does not fit are left
// out (told on standard error unless quiet). Bookmarks of playlists whose
// track list changed are removed. False and a message on failure.
bool build_library(const LibraryPlan& plan, const std::string& dos_dir, const BuildOptions& options,
                   std::string* error, BuildSummary* summary = nullptr);

// Signs files (host paths) with the key, writing their ".sig" companions.
bool sign_files(const std::vector<std::string>& host_paths, const std::string& key_path,
                std::string* error, const KeyRef& ref = KeyRef());

// The development signing key: keys/dev-signing-key.pem under the current
// folder when present, else the one of the source tree.
std::string default_key_path();

// The text a field of tracks.db may hold: no tabs or line ends, not empty.
std::string clean_field(const std::string& text, const char* fallback);
