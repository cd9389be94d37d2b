// A whole drive from a folder of music: the library (scanned tags, one
// playlist per album), the key file, the program table, the player as
// /dos/tunr, the settings file and the error logs, all signed. Files the
// drive already holds are never replaced by different ones.
#pragma once

#include <string>

struct DriveOptions {
  std::string music;        // folder of music (host path)
  std::string out;          // the folder that the box mounts as /dos
  std::string key;          // signing key (PEM); empty: the development key
  std::string keyfile_key;  // key recorded in /dos/pkeys2.e; empty: the development
                            // key-file key, or `key` when that is given
  std::string player;       // program installed as /dos/tunr; empty: the build's own
  std::string profile = "Default";
  bool activate = false;
  bool write_index = true;
};

// 0 done, 1 failed (with a message on standard error).
int make_drive(const DriveOptions& options);

// The build's player next to this program (the real player when it was
// built, else the simulation player); empty when neither is there.
std::string default_player();
