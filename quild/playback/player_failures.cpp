#include "quild/playback/player_failures.h"

#include <csignal>
#include <sys/wait.h>
#include <time.h>

namespace {

int failures_in_a_row = 0;
long started_ms = 0;

long now_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// An exit with an error, or a crash. The signals quild sends itself to end
// a player (SIGTERM, SIGKILL) are no failure of the player.
bool failed(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status) != 0;
  return WIFSIGNALED(status) && WTERMSIG(status) != SIGTERM && WTERMSIG(status) != SIGKILL;
}

}  // namespace

void player_failures_started() { started_ms = now_ms(); }

void player_failures_reset() { failures_in_a_row = 0; }

bool player_failures_ended(int status) {
  if (!failed(status) || now_ms() - started_ms >= PLAYER_FAILURE_WINDOW_MS) {
    failures_in_a_row = 0;
    return false;
  }
  if (++failures_in_a_row < PLAYER_FAILURES_IN_A_ROW) return false;
  failures_in_a_row = 0;
  return true;
}
