/*
 * Runs quilplay as a child process for tests. The constructor creates a temporary file, forks, and
 * in the child points standard error at it, clears the player's variables, adds the test's entries
 * and executes the program. wait() polls for the end with a deadline, err() reads the file, and
 * the destructor kills a child still running and deletes the file.
 */
#include "tests/tools/quilplay/player_process.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/support/drive.h"
#include "tests/support/launcher.h"
#include "tests/support/temp_root.h"

namespace {
std::string player_program() { return binary_dir() + "/tools/quilplay/quilplay"; }
}  // namespace

PlayerProcess::PlayerProcess(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  char templ[] = "/tmp/quilplay-err-XXXXXX";
  // When mkstemp fails, err is negative and the child keeps this process's standard error.
  int err = mkstemp(templ);
  err_path_ = templ;
  std::vector<std::string> argv = launch_argv(player_program(), args);
  // The mark is taken before the fork, so seconds() includes the player's start-up.
  mark_ = std::chrono::steady_clock::now();
  pid_ = fork();
  if (pid_ == 0) {
    if (err >= 0) dup2(err, 2);
    for (const char* name : {"SWAP_CHANNELS", "TUNR_SLEEP", "TUNR_SYNC_AFTER_PLAYING", "QUILPLAY_OUTPUT",
                             "QUILPLAY_REALTIME", "QUILPLAY_TRACE"})
      unsetenv(name);
    // putenv keeps the pointer it is given, so each entry is copied with strdup to outlive the
    // loop.
    for (const std::string& e : env) putenv(strdup(e.c_str()));
    exec_launched(argv);
    // Reached only when the launch fails; _exit skips this process's exit handlers in the child.
    _exit(127);
  }
  if (err >= 0) close(err);
}

PlayerProcess::~PlayerProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  unlink(err_path_.c_str());
}

int PlayerProcess::wait(int ms) {
  if (pid_ <= 0) return -1;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  int st = 0;
  for (;;) {
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) break;
    if (std::chrono::steady_clock::now() > until) {
      end_ = std::chrono::steady_clock::now();
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      // pid_ is cleared after the reap so the destructor does not kill or wait a second time.
      pid_ = -1;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  end_ = std::chrono::steady_clock::now();
  pid_ = -1;
  // A player ended by signal 9 gives 128 + 9 = 137.
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

std::string PlayerProcess::err() const { return read_file(err_path_); }

PlayerResult run_player(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  PlayerProcess p(args, env);
  int status = p.wait();
  return {status, p.err()};
}
