#include "quild/daemon/signals.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "common/log.h"
#include "common/settings.h"
#include "common/signal_pipe.h"
#include "quild/daemon/programs.h"
#include "quild/daemon/server.h"
#include "quild/daemon/state.h"
#include "quild/library/library.h"
#include "quild/playback/player.h"

void install_signal_handlers() {
  if (!signal_to_pipe(SIGCHLD)) {
    fputs("failed to install signal handler for SIGCHLD\n", stderr);
    exit(1);
  }
  if (!signal_to_pipe(SIGALRM)) {
    fputs("failed to install signal handler for SIGALRM\n", stderr);
    exit(1);
  }
  install_crash_handler("quild");
  // The reload runs from the main loop, between requests, never inside the
  // handler while a request may be using the library.
  signal_to_pipe(SIGUSR1);
  // SIGTERM (and SIGINT from a terminal) end the daemon as MSG_QUIT does:
  // from the main loop, with the player stopped and reaped.
  signal_to_pipe(SIGTERM);
  signal_to_pipe(SIGINT);
}

void reload_library(bool flush_settings) {
  // The library's own settings files (Profiles.ini, the .pbx files) are
  // read again in any case, so that playlists added to the drive show up.
  if (flush_settings)
    ini_flush();
  else
    ini_forget_under(DATA_DIR);
  // The drive may have changed: the program table is checked again and
  // served from the new copy only when it passes.
  reload_program_table();
  pl_free();
  pl_init();
}

void handle_signal_byte(int signo) {
  switch (signo) {
    case SIGCHLD:
      wait_child(signo);
      break;
    case SIGALRM:
      alrm_handler();
      break;
    case SIGUSR1:
      reload_library(true);
      break;
    case SIGTERM:
    case SIGINT:
      play.run = 0;
      break;
    default:
      LOG(0, "main", "Recieved unknown signal %i\n", signo);
  }
}
