// A program of this build started by a test as a daemon: in the test's
// device root (QUIL_ROOT as set in this process), with extra environment
// entries, its output in a log file; killed (with its process group) and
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
  void kill_now();
  std::string output() const;

 private:
  pid_t pid_ = -1;
  std::string log_;
};
