// quilplay started by a test: its command line and environment entries,
// standard error into a file, and the wait for its end.
#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

class PlayerProcess {
 public:
  // Starts the player with `args` (after the program) and `env` entries
  // ("NAME=value") added to a copy of this process's environment, from which
  // the player's own variables are removed first.
  PlayerProcess(const std::vector<std::string>& args, const std::vector<std::string>& env = {});
  // Kills and reaps it when it is still running.
  ~PlayerProcess();
  PlayerProcess(const PlayerProcess&) = delete;
  PlayerProcess& operator=(const PlayerProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Its exit status, 128 + the signal when a signal ended it, or -1 when it
  // still runs after `ms` (it is killed then).
  int wait(int ms = 30000);
  // Standard error so far.
  std::string err() const;
  // From the start (or the last mark) to the end that wait() saw.
  double seconds() const { return std::chrono::duration<double>(end_ - mark_).count(); }
  void mark() { mark_ = std::chrono::steady_clock::now(); }

 private:
  pid_t pid_ = -1;
  std::string err_path_;
  std::chrono::steady_clock::time_point mark_, end_;
};

// Runs the player to its end: {status, standard error}.
struct PlayerResult {
  int status;
  std::string err;
};
PlayerResult run_player(const std::vector<std::string>& args, const std::vector<std::string>& env = {});
