#include "common/signal_pipe.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

int pipe_fds[2] = {-1, -1};
pid_t daemon_pid = 0;
char crash_message[48] = "segv\n";
size_t crash_length = 5;

void pipe_writer(int signo) {
  int saved = errno;
  // A child forked a moment ago still has this handler and the pipe until
  // it resets its signals: a signal meant for it (a player stopped at once)
  // takes its default action there, and never reaches the daemon's loop.
  if (getpid() != daemon_pid) {
    signal(signo, SIG_DFL);
    raise(signo);
    errno = saved;
    return;
  }
  unsigned char b = static_cast<unsigned char>(signo);
  if (pipe_fds[1] >= 0) {
    ssize_t r = write(pipe_fds[1], &b, 1);
    (void)r;
  }
  errno = saved;
}

void crash_handler(int) {
  ssize_t r = write(STDOUT_FILENO, crash_message, crash_length);
  (void)r;
  _exit(1);
}

void set_flags(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  fcntl(fd, F_SETFD, FD_CLOEXEC);
}

}  // namespace

bool signal_pipe_open() {
  signal_pipe_close();
  int fds[2];
  if (pipe(fds) != 0) return false;
  set_flags(fds[0]);
  set_flags(fds[1]);
  pipe_fds[0] = fds[0];
  pipe_fds[1] = fds[1];
  return true;
}

void signal_pipe_close() {
  // The write end first: a handler that runs in between finds it closed.
  for (int i = 1; i >= 0; --i) {
    int fd = pipe_fds[i];
    pipe_fds[i] = -1;
    if (fd >= 0) close(fd);
  }
}

int signal_pipe_fd() { return pipe_fds[0]; }

int signal_pipe_next() {
  unsigned char b;
  if (pipe_fds[0] < 0 || read(pipe_fds[0], &b, 1) != 1) return -1;
  return b;
}

bool signal_to_pipe(int signo) {
  daemon_pid = getpid();
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = pipe_writer;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  return sigaction(signo, &sa, nullptr) == 0;
}

void install_crash_handler(const char* program) {
  int n = snprintf(crash_message, sizeof crash_message, "%s segv\n", program);
  crash_length = n > 0 && static_cast<size_t>(n) < sizeof crash_message ? static_cast<size_t>(n)
                                                                          : strlen(crash_message);
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = crash_handler;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGSEGV, &sa, nullptr);
}
