// quild, the media daemon.
#include <cstdio>
#include <cstring>

#include "quild/daemon/server.h"
#include "quild/daemon/startup.h"

namespace {

// Printed to standard output for --help and -h.
const char USAGE[] =
    "usage: quild\n"
    "The media daemon: plays the library of the drive at /dos as discs and tracks and\n"
    "serves clients on /tmp/quilsock. It takes no arguments but these:\n"
    "  --help       this text\n"
    "  --version    the version\n"
    "Environment:\n"
    "  QUIL_ROOT      a device root: /dos, /tmp, /dev lie under it (development machines)\n"
    "  DEBUG_LEVEL    how much to log (default -1: integrity failures only; up to 10)\n"
    "  DEBUG_LOG      log to /dos/logfile.txt instead of standard output\n"
    "  DISABLE_SCHED  keep normal scheduling (else round-robin real time when allowed)\n"
    "  QUILD_DETACH   leave the terminal's session (setsid) at start-up\n"
    "  SWAP_CHANNELS  passed on to the player: left and right swapped\n";

}  // namespace

int main(int argc, char** argv) {
  // Answered before start-up, which takes the socket and the drive.
  if (argc > 1) {
    if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0) {
      fputs(USAGE, stdout);
      return 0;
    }
    if (strcmp(argv[1], "--version") == 0) {
      printf("quild %s\n", QUIL_VERSION);
      return 0;
    }
    // Any other first argument exits with status 2; only argv[1] is examined, so anything after
    // --help or --version is ignored.
    fprintf(stderr, "quild: unknown argument %s (quild takes none; quild --help)\n", argv[1]);
    return 2;
  }
  // quild_startup returns the listening socket for server_loop; once the loop returns, shutdown
  // runs and main exits 0.
  int listen_fd = quild_startup();
  server_loop(listen_fd);
  quild_shutdown();
  return 0;
}
