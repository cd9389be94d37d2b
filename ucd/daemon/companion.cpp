#include "ucd/daemon/companion.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "common/child_process.h"
#include "common/error_log.h"
#include "common/verified_file.h"
#include "proto/client.h"
#include "ucd/firmware/board.h"
#include "ucd/headunit/told_position.h"

namespace {

constexpr const char* COMPANION = "/dos/kestro";
constexpr unsigned COMPANION_DELAY_SEC = 10;
constexpr const char* STAND_IN = "/bin/false";

bool done = false;

bool names_companion(const char* name) {
  for (const char* p = name; *p; ++p)
    if (strncasecmp(p, "quil", 4) == 0) return true;
  return false;
}

// The child that waits and then runs the program. It is started through an
// intermediate child that exits at once, so the daemon reaps that one right
// away and the companion is never left a zombie of ours.
void launch() {
  board_release_activity();
  char text[32];
  snprintf(text, sizeof text, "%i%i\n", told_position().disc, told_position().track);
  VerifiedFile program;
  if (!program.open(COMPANION, SIGNED_PROGRAM, CAP_PROGRAM)) error_log(ERROR_LOG_QUILD, "wisp", "ERR0002");
  pid_t middle = fork();
  if (middle < 0) return;
  if (middle == 0) {
    if (fork() != 0) _exit(0);
    child_setup({program.fd()});
    sleep(COMPANION_DELAY_SEC);
    if (program.is_open()) {
      char* argv[3] = {const_cast<char*>(COMPANION), text, nullptr};
      exec_fd_in_child(program.fd(), argv);
    }
    char* argv[3] = {const_cast<char*>(STAND_IN), text, nullptr};
    execv(STAND_IN, argv);
    _exit(127);
  }
  wait_for_child(middle);
}

}  // namespace

void companion_check() {
  if (done) return;
  done = true;
  if (quil_get_num_discs() <= 9) return;
  const char* name = quil_get_disc_name(10);
  if (name && names_companion(name)) launch();
}
