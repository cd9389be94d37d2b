// A drive for integration tests: a temporary device root with the files a
// daemon needs to start (signed key file, signed program table, signed
// simulation player, settings) and helpers to add signed playlists.
// Signing runs the quilsign tool, so this needs no crypto library.
#pragma once

#include <string>
#include <vector>

#include "tests/support/temp_root.h"

std::string binary_dir();
std::string source_dir();

class Drive : public TempRoot {
 public:
  // With `standard` the key file, program table, player, settings and both
  // error logs are put in place.
  explicit Drive(bool standard = true);

  // Signs a file (device path) with the development key into its companion.
  void sign(const std::string& device_path) const;
  // Writes and signs.
  void write_signed(const std::string& device_path, const std::string& content) const;

  void install_keyfile() const;
  // The program table: player keys and anything in `extra` (lines).
  void install_exec_ini(const std::string& extra = "") const;
  // A player program of this build (host path; empty: the simulation
  // player) at a device path, signed.
  void install_player(const std::string& device_path = "/dos/tunr",
                      const std::string& program = "") const;
  void write_settings(const std::string& content) const { write("/dos/quilrig.ini", content); }

  // Playlist `disc` (1-based) of the Default profile: one .m3u line per entry
  // (path, or path<TAB>start<TAB>end; a leading "#" line is a title), signed,
  // and a .pbx with `pbx` as its content.
  void write_playlist(int disc, const std::vector<std::string>& lines, const std::string& pbx = "") const;
  // A track file the simulation player "plays" for `seconds`.
  void write_track(const std::string& device_path, int seconds, const std::string& extra = "") const;
};
