// Reading a folder of music into a library plan: every file the player can
// play becomes a track, with its tags (TagLib) where the file carries them,
// names from its place for the fields it lacks, and the length the player
// plays. Every file that is left out is reported with its reason.
#pragma once

#include <string>
#include <vector>

#include "tools/quillib/builder.h"
#include "tools/quillib/music_folder.h"

struct ScanOptions {
  bool follow_links = true;  // false for music on the drive itself
  std::string skip;          // a folder not to walk (the drive, when it lies inside)
};

struct ScanReport {
  std::vector<LeftOut> left_out;   // in path order
  std::vector<std::string> notes;  // tracks listed with something to tell
  size_t not_music = 0;            // pictures, text and the like, passed over
};

// Adds every track under `folder` to the plan, in path order; its device
// path is `device_prefix` followed by the path within the folder.
bool scan_music_folder(const std::string& folder, const std::string& device_prefix,
                       const ScanOptions& options, LibraryPlan* plan, ScanReport* report,
                       std::string* error);

// Tells every file left out and every note on standard error, each on a
// line of its own.
void print_scan_report(const ScanReport& report);

// "2 files left out (not playable: 1, broken link: 1)", or "" when none.
std::string left_out_summary(const ScanReport& report);

// The tags of a file (title, artist, album, genre, number, album artist,
// compilation) over what `t` holds; fields the file does not tag stay.
// Multi-valued fields give their first value.
void read_tags(const std::string& path, LibTrack* t);
