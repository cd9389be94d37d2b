#include "quild/daemon/startup.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "common/device_root.h"
#include "common/drive_limits.h"
#include "common/safe_file.h"
#include "common/error_log.h"
#include "common/log.h"
#include "common/signal_pipe.h"
#include "common/settings.h"
#include "common/signature.h"
#include "quild/daemon/clients.h"
#include "quild/daemon/dispatch.h"
#include "quild/daemon/programs.h"
#include "quild/daemon/providers.h"
#include "quild/daemon/server.h"
#include "quild/daemon/signals.h"
#include "quild/daemon/state.h"
#include "quild/library/library.h"
#include "quild/playback/player.h"

namespace {

constexpr const char* SETTINGS = "/dos/quilrig.ini";

// A file that is not there is not corrupt: says what was looked for, and
// where (the device root, the drive or the file itself), on standard error.
// false when the file exists.
bool report_missing(const char* device_path) {
  struct stat st;
  if (dev_stat(device_path, &st) == 0 || errno != ENOENT) return false;
  const char* root = getenv("QUIL_ROOT");
  if (root && *root && stat(root, &st) != 0) {
    fprintf(stderr, "quild: the device root %s (QUIL_ROOT) does not exist; looked for %s\n", root,
            dev_path(device_path).c_str());
  } else if (dev_stat("/dos", &st) != 0) {
    fprintf(stderr, "quild: the drive /dos is not there (looked for %s)\n", dev_path("/dos").c_str());
  } else {
    fprintf(stderr, "quild: %s is missing (looked for %s)\n", device_path, dev_path(device_path).c_str());
  }
  return true;
}

// Records the check of a file that the daemon cannot run without; idles for
// ever on failure.
void require(bool valid, const char* path, const char* err, const char* scc) {
  if (valid) {
    error_log(ERROR_LOG_QUILD, "main", scc);
    return;
  }
  if (!report_missing(path)) LOG(-2, "main", "Corrupted %s\n", path);
  error_log(ERROR_LOG_QUILD, "main", err);
  idle_forever();
}

}  // namespace

void idle_forever() {
  for (;;) usleep(100000);
}

void compute_modification(char* out, size_t size) {
  char value[INI_VALUE_SIZE] = "";
  if (ini_get(SETTINGS, nullptr, "modification", value) == 0) {
    snprintf(out, size, "%s", value);
    return;
  }
  snprintf(out, size, "%s", "0");
  FILE* f = safe_fopen_told("/tmp/md5pl", CAP_STAMP, "md5pl");
  if (!f) return;
  char line[64];
  if (!fgets(line, sizeof line, f)) {
    LOG(5, "md5pl", "Read md5sum failed\n");
  } else if (char* blank = strchr(line, ' ')) {
    *blank = '\0';
    snprintf(out, size, "%s", line);
  } else {
    LOG(5, "md5pl", "strchr failed - %s\n", line);
  }
  fclose(f);
}

void apply_settings() {
  char value[INI_VALUE_SIZE] = "";
  if (ini_get(SETTINGS, nullptr, "random", value) == 0) {
    if (strcasecmp(value, "disk") == 0 || strcasecmp(value, "disc") == 0)
      play.play_mode = MODE_RANDOM_DISC;
    else if (strcasecmp(value, "all") == 0)
      play.play_mode = MODE_RANDOM_ALL;
  }
  if (ini_get_flag(SETTINGS, nullptr, "announce")) play.announce = 1;
  if (ini_get_flag(SETTINGS, nullptr, "disable_text")) keep_titles = false;
  if (ini_get_flag(SETTINGS, nullptr, "swap_channels")) setenv("SWAP_CHANNELS", "1", 1);
}

void quild_shutdown() {
  // A bookmark write under way finishes first (it may be this disc's).
  finish_bookmark_writer();
  // Where a bookmark disc stood is kept, as a stop keeps it.
  if (play.disc_playing == 1 && play.browse_mode == BROWSE_PLAYLISTS && play.play_mode == MODE_NORMAL &&
      bookmarks_enabled(play.cur_pl)) {
    LOG(5, "main", "Writing Bookmark %i/%i/%i\n", play.cur_pl, play.cur_track, play.cur_sec);
    remember_bookmark(play.cur_pl, play.cur_track, play.cur_sec);
    write_bookmark(play.cur_pl, play.cur_track, play.cur_sec);
  }
  play.disc_playing = 0;
  stop_mp3player();
  server_close();
  sync();
}

int quild_startup() {
  log_setup("quild");
  LOG(0, "main", "Media Daemon (quild) $Revision: 1.137 $\n");
  LOG(0, "main", "Debug level = %i\n", debug_level);
  if (!dispatch_table_ok()) {
    fputs("quild: the message handler table is broken\n", stderr);
    exit(1);
  }

  // Two daemons on one socket: the second would take the socket over and
  // leave the first playing, unreachable.
  if (another_quild_answers()) {
    fprintf(stderr, "quild: another quild already answers on %s (%s); not starting\n", QUIL_SOCKET,
            dev_path(QUIL_SOCKET).c_str());
    exit(1);
  }

  // Verified with the built-in keys only and kept: every later key-file
  // lookup uses this copy, never the drive.
  require(key_file_load() == 1, KEY_FILE, "ERR0001", "SCC0001");

  clients_reset();
  play_queue_clear();
  if (getenv("QUILD_DETACH")) setsid();
  if (!signal_pipe_open()) perror("pipe()\n");
  if (pl_init() < 0) LOG(0, "main", "pl_init() error\n");
  providers_reset();
  compute_modification(play.modification, sizeof play.modification);
  install_signal_handlers();
  int listen_fd = server_listen();

  if (!getenv("DISABLE_SCHED")) {
    struct sched_param sp;
    memset(&sp, 0, sizeof sp);
    sp.sched_priority = 5;
    sched_setscheduler(0, SCHED_RR, &sp);
  }

  require(load_program_table(), EXEC_INI, "ERR0002", "SCC0002");
  start_programs();
  apply_settings();
  LOG(3, "main", "Entering Main loop\n");
  arm_interval_timer(5, 1);
  return listen_fd;
}
