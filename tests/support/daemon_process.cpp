#include "tests/support/daemon_process.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/drive.h"
#include "tests/support/launcher.h"
#include "tests/support/quild_process.h"
#include "tests/support/temp_root.h"

DaemonProcess::DaemonProcess(const std::string& program, const std::vector<std::string>& args,
                             const std::string& log_path, const std::vector<std::string>& env)
    : log_(log_path) {
  std::vector<std::string> argv = launch_argv(binary_dir() + "/" + program, args);
  pid_ = fork();
  if (pid_ == 0) {
    // A process group of its own: killing it takes the children the
    // daemon left (a companion still waiting, a stand-in tool) along.
    setpgid(0, 0);
    int fd = open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
      close(fd);
    }
    setenv("DISABLE_SCHED", "1", 1);
    for (const std::string& e : env) putenv(strdup(e.c_str()));
    exec_launched(argv);
    _exit(127);
  }
}

DaemonProcess::~DaemonProcess() { kill_now(); }

void DaemonProcess::kill_now() {
  if (pid_ <= 0) return;
  // All at once: a child killed before the daemon would have the daemon
  // start another (the next track's player) in the meantime.
  std::vector<pid_t> kids = children();
  kill(-pid_, SIGKILL);
  kill(pid_, SIGKILL);
  for (pid_t c : kids) kill(c, SIGKILL);
  int st;
  waitpid(pid_, &st, 0);
  pid_ = -1;
}

bool DaemonProcess::running() {
  if (pid_ <= 0) return false;
  int st;
  if (waitpid(pid_, &st, WNOHANG) == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

int DaemonProcess::wait_exit(int ms) {
  int st = -1;
  bool done = eventually([&] { return pid_ <= 0 || waitpid(pid_, &st, WNOHANG) == pid_; }, ms);
  if (!done) return -1;
  pid_ = -1;
  return st;
}

std::string DaemonProcess::output() const { return read_file(log_); }

std::vector<pid_t> DaemonProcess::children() const {
  std::vector<pid_t> out;
  if (pid_ <= 0) return out;
  std::string id = std::to_string(pid_);
  std::string list = read_file("/proc/" + id + "/task/" + id + "/children");
  size_t at = 0;
  while (at < list.size()) {
    size_t end = list.find(' ', at);
    if (end == std::string::npos) end = list.size();
    if (end > at) out.push_back(static_cast<pid_t>(std::stol(list.substr(at, end - at))));
    at = end + 1;
  }
  return out;
}
