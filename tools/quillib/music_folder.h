// Walking a folder of music: which files may be tracks and where they lie,
// and which are left out before any is opened, with the reason. Links are
// followed only to files inside the folder, so nothing outside it is ever
// read, listed or copied.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Why a file is not a track. The summary counts files by these.
enum class LeftOutReason {
  cannot_play,   // the player's decoder cannot open it or finds no sound
  link_out,      // a link to something outside the music folder
  broken_link,   // a link to nothing
  folder_link,   // a link to a folder (not followed)
  link_on_drive, // a link in music that lies on the drive (the box opens no links)
  not_a_file,    // a FIFO, socket or device
  bad_name,      // a tab or line end in its path
  too_long,      // its path on the drive is longer than the box reads
  fat_name,      // a name a FAT stick cannot hold (a character it refuses)
  case_clash,    // the same path as another file's but for case: a FAT stick holds one
  unreadable,    // a folder or file that cannot be read
};

// The short name of a reason, for the summary ("not playable").
const char* left_out_label(LeftOutReason r);

struct LeftOut {
  std::string path;  // within the music folder
  LeftOutReason reason;
  std::string detail;  // the line told to the user after the path
};

struct FolderFile {
  std::string relative;  // within the music folder: the file's own place, a link's included
  std::string source;    // the host path to read (a link itself, which leads inside)
};

struct WalkOptions {
  bool follow_links = true;      // false: links are left out (music on the drive)
  std::string skip;              // a folder not to walk (the drive, when it lies inside)
  std::string device_prefix;     // device path of the folder, for the length of paths
};

struct FolderListing {
  std::vector<FolderFile> files;  // in path order
  std::vector<LeftOut> left_out;
  size_t not_music = 0;  // pictures, text, playlists and hidden files: not counted as left out
};

// Walks `folder`. False with a message only when the folder itself cannot
// be read.
bool walk_music_folder(const std::string& folder, const WalkOptions& options, FolderListing* out,
                       std::string* error);
