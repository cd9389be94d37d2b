#include "quild/daemon/programs.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <sys/time.h>
#include <unistd.h>

#include "common/child_process.h"
#include "common/device_root.h"
#include "common/error_log.h"
#include "common/log.h"
#include "common/settings.h"
#include "common/signature.h"
#include "common/verified_file.h"
#include "quild/daemon/server.h"
#include "quild/daemon/startup.h"
#include "quild/library/library.h"

pid_t sync_pid = 0;
int reload_timer = 1;

namespace {

constexpr int MAX_STARTED = 64;

pid_t started[MAX_STARTED];
int started_count = 0;

int precache_next = 1;
// Set in the bookmark writer when the daemon asks it to stop waiting.
volatile sig_atomic_t writer_nudged = 0;
int precache_count = -1;

void set_round_robin(int priority) {
  // DISABLE_SCHED keeps the default scheduling for the whole process.
  if (getenv("DISABLE_SCHED")) return;
  struct sched_param sp;
  memset(&sp, 0, sizeof sp);
  sp.sched_priority = priority;
  sched_setscheduler(0, SCHED_RR, &sp);
}

void start_one(const char* path) {
  LOG(2, "main", "Spawning %s\n", path);
  pid_t pid = fork();
  if (pid < 0) {
    LOG(0, "main", "Fork failed\n");
  } else if (pid == 0) {
    child_reset_signals();
    // A child that fails its check idles for ever: it must not keep the
    // daemon's socket, signal pipe or clients.
    close_daemon_descriptors();
    // The program is copied once into a sealed copy, checked there and
    // executed from it: nothing done to the drive after the check runs.
    VerifiedFile program;
    if (!program.open(path, SIGNED_PROGRAM, CAP_PROGRAM)) {
      LOG(-2, "main", "Corrupt %s\n", path);
      error_log(ERROR_LOG_UCD, "main", "ERR0000");
      idle_forever();
    }
    char* argv[] = {const_cast<char*>(path), nullptr};
    exec_fd_in_child(program.fd(), argv);
  } else if (started_count < MAX_STARTED) {
    started[started_count++] = pid;
  }
  LOG(2, "main", "Program started\n");
  error_log(ERROR_LOG_QUILD, "main", "SCC0000");
}

}  // namespace

void finish_bookmark_writer() {
  if (sync_pid <= 0) return;
  kill(sync_pid, SIGCONT);
  wait_for_child(sync_pid);
  LOG(3, "fork_bmk_sync", "sync process done\n");
  sync_pid = 0;
}

bool load_program_table() {
  std::vector<unsigned char> bytes;
  if (!read_verified_file(EXEC_INI, CAP_SETTINGS, SIGNED_PROGRAM_TABLE, &bytes)) return false;
  ini_pin(EXEC_INI, std::string(bytes.begin(), bytes.end()));
  return true;
}

void reload_program_table() {
  if (load_program_table()) {
    error_log(ERROR_LOG_QUILD, "main", "SCC0002");
    return;
  }
  LOG(-2, "main", "Corrupted %s\n", EXEC_INI);
  error_log(ERROR_LOG_QUILD, "main", "ERR0002");
}

void start_programs() {
  char value[INI_VALUE_SIZE] = "";
  if (ini_get(EXEC_INI, nullptr, "startprog", value) == 0) start_one(value);
  for (int i = 1;; ++i) {
    char key[32];
    snprintf(key, sizeof key, "startprog%i", i);
    value[0] = '\0';
    if (ini_get(EXEC_INI, nullptr, key, value) != 0) break;
    start_one(value);
  }
}

bool is_started_program(pid_t pid) {
  for (int i = 0; i < started_count; ++i)
    if (started[i] == pid) return true;
  return false;
}

void arm_interval_timer(int first_sec, int interval_sec) {
  struct itimerval t;
  memset(&t, 0, sizeof t);
  t.it_value.tv_sec = first_sec;
  t.it_interval.tv_sec = interval_sec;
  setitimer(ITIMER_REAL, &t, nullptr);
}

void disarm_interval_timer() { arm_interval_timer(0, 0); }

void alrm_handler() {
  set_round_robin(4);
  if (precache_count == -1) precache_count = num_discs();
  if (precache_next >= 1) {
    sched_yield();
    LOG(11, "alrm_handler", "Pre-caching playlist %i\n", precache_next);
    track_file(precache_next, 1);
    if (++precache_next > precache_count) precache_next = 0;
  } else {
    LOG(11, "alrm_handler", "Done pre-caching\n");
    reload_timer = 0;
    disarm_interval_timer();
  }
  set_round_robin(5);
}


int fork_bmk_sync(int disc, int track, int seconds) {
  if (sync_pid != 0) return 1;
  remember_bookmark(disc, track, seconds);
  // SIGCONT (sent when the daemon quits) stays blocked until the writer has
  // its handler: sent at once, it is taken all the same. Ignored by default,
  // it can never end the writer before it wrote.
  sigset_t cont, old;
  sigemptyset(&cont);
  sigaddset(&cont, SIGCONT);
  sigprocmask(SIG_BLOCK, &cont, &old);
  pid_t pid = fork();
  if (pid == 0) {
    child_reset_dispositions();
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = [](int) { writer_nudged = 1; };
    sigaction(SIGCONT, &sa, nullptr);
    child_unblock_signals();
    close_daemon_descriptors();
    if (bookmarks_enabled(disc)) write_bookmark(disc, track, seconds);
    // About 5 s before the flush, so that bookmark files are written at most
    // that often; cut short when the daemon quits.
    for (int i = 0; i < 50 && !writer_nudged; ++i) usleep(100000);
    sync();
    _exit(0);
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  if (pid < 0) {
    // No writer runs, so the next bookmark may try again.
    LOG(1, "fork_bmk_sync", "Fork error\n");
    return 1;
  }
  sync_pid = pid;
  sched_yield();
  return 1;
}

