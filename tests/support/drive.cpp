/*
 * Builds the device root that integration tests run against. The standard constructor lays down a
 * signed key record, a signed program table, the simulation player, and empty settings and logs;
 * the other methods add signed playlists and track files. Every signature comes from running the
 * quilsign tool, through the test launcher, with the development key. So each file is written
 * first and signed only once its content is final.
 */
#include "tests/support/drive.h"

#include <cstdlib>
#include <stdexcept>
#include <sys/wait.h>

#include "tests/support/launcher.h"
#include "tests/support/run.h"

#ifndef QUIL_BINARY_DIR
#error "tests are built with QUIL_BINARY_DIR"
#endif

// Both folders are fixed at build time by compile definitions, and the build stops without
// QUIL_BINARY_DIR.
std::string binary_dir() { return QUIL_BINARY_DIR; }
std::string source_dir() { return QUIL_SOURCE_DIR; }

namespace {

std::string quilsign() { return launch_command(binary_dir() + "/tools/quilsign/quilsign"); }
std::string dev_key() { return source_dir() + "/keys/dev-signing-key.pem"; }

}  // namespace

Drive::Drive(bool standard) {
  // A non-standard drive starts empty, so a test can install the pieces it needs one at a time.
  if (!standard) return;
  install_keyfile();
  install_exec_ini();
  install_player();
  write_settings("");
  write("/dos/quildlog.log", "");
  write("/dos/ucdlog.log", "");
}

void Drive::sign(const std::string& device_path) const {
  // QUIL_ROOT is this drive's root while the object lives.
  run_or_throw(quilsign() + " sign --key " + dev_key() + " " + device_path + " >/dev/null");
}

void Drive::write_signed(const std::string& device_path, const std::string& content) const {
  write(device_path, content);
  sign(device_path);
}

void Drive::install_keyfile() const {
  // The /dos folder has to exist before quilsign writes its output there.
  make_dirs(path("/dos"));
  run_or_throw(quilsign() + " key-record --key " + source_dir() +
               "/keys/dev-keyfile-key.pem --ids 7 9 --out " + path("/dos/pkeys2.e"));
  sign("/dos/pkeys2.e");
}

void Drive::install_exec_ini(const std::string& extra) const {
  write_signed("/dos/exec.ini", "player.mp3=/dos/tunr\nplayer.wav=/dos/tunr\n" + extra);
}

void Drive::install_player(const std::string& device_path, const std::string& program) const {
  std::string player = program.empty() ? binary_dir() + "/tools/simplayer/simplayer" : program;
  if (test_launcher().empty()) {
    write(device_path, read_file(player));
  } else {
    // quild starts the player itself with execv, past any launcher: a
    // script in its place starts the real one through the launcher (same
    // process, same arguments and environment).
    write(device_path, "#!/bin/sh\nexec " + launch_command(player) + " \"$@\"\n");
  }
  // quild runs the player with execv, so the file needs its execute bits whichever branch wrote
  // it.
  run_or_throw("chmod 755 " + path(device_path));
  sign(device_path);
}

void Drive::write_playlist(int disc, const std::vector<std::string>& lines, const std::string& pbx) const {
  // Discs are 1-based but the files are 0-based: disc 1 becomes p0.m3u and p0.pbx. The .pbx is
  // written unsigned, and only when given.
  std::string base = "/dos/data/Profiles/Default/p" + std::to_string(disc - 1);
  std::string m3u;
  for (const std::string& l : lines) m3u += l + "\n";
  write_signed(base + ".m3u", m3u);
  if (!pbx.empty()) write(base + ".pbx", pbx);
}

void Drive::write_track(const std::string& device_path, int seconds, const std::string& extra) const {
  // write_track("/x.mp3", 185) writes "length=185\n" followed by `extra`.
  write(device_path, "length=" + std::to_string(seconds) + "\n" + extra);
}
