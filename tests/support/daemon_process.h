// A program of this build started by a test as a daemon: in the test's
// device root (QUIL_ROOT as set in this process), with extra environment
// entries, its output in a log file; killed (with what it started) and
// reaped when the object goes.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

class DaemonProcess {
 public:
  // `program` is a path under the build folder ("ucd/ucd").
  DaemonProcess(const std::string& program, const std::vector<std::string>& args,
                const std::string& log_path, const std::vector<std::string>& env = {});
  ~DaemonProcess();
  DaemonProcess(const DaemonProcess&) = delete;
  DaemonProcess& operator=(const DaemonProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool running();
  // Waits for the process to end; its wait status, or -1 after `ms`.
  int wait_exit(int ms = 5000);
  // Kills the daemon with what it started (its process group, and its
  // children that left it), and reaps the daemon.
  void kill_now();
  std::string output() const;
  // The daemon's child processes now (player, started programs, writers).
  std::vector<pid_t> children() const;

 private:
  pid_t pid_ = -1;
  std::string log_;
};
