/*
 * Prepares a forked child and runs verified programs in it. The reset and close helpers run in the
 * child, passed as the setup callback to VerifiedFile::run_and_wait. Signals are reset before
 * descriptors are closed. The two runners build argv from the program's path and keep the
 * program's own descriptor open, plus the image's descriptor for a tool.
 */
#include "common/child_process.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "common/verified_file.h"

namespace {

// Descriptors at or above this are never the daemons' own (neither opens
// that many).
constexpr int MAX_INHERITED_FD = 1024;

}  // namespace

void child_reset_dispositions() {
  for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
}

void child_unblock_signals() {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

void child_reset_signals() {
  child_reset_dispositions();
  child_unblock_signals();
}

void child_close_descriptors(std::initializer_list<int> keep) {
  // Descriptors 3 through 1023 are closed unless listed; closing one that is not open only fails
  // with EBADF.
  for (int fd = STDERR_FILENO + 1; fd < MAX_INHERITED_FD; ++fd)
    if (std::find(keep.begin(), keep.end(), fd) == keep.end()) close(fd);
}

void child_setup(std::initializer_list<int> keep) {
  child_reset_signals();
  child_close_descriptors(keep);
}

int run_verified_and_wait(const VerifiedFile& program, const char* arg1, const char* arg2) {
  char* argv[4] = {const_cast<char*>(program.path().c_str()), const_cast<char*>(arg1),
                   arg1 ? const_cast<char*>(arg2) : nullptr, nullptr};
  int keep = program.fd();
  return program.run_and_wait(argv, [keep] { child_setup({keep}); });
}

int run_verified_on_image(const VerifiedFile& program, const VerifiedFile& image) {
  // Held in a local so its c_str stays valid until the child has run.
  std::string image_path = image.handover_path();
  char* argv[3] = {const_cast<char*>(program.path().c_str()), const_cast<char*>(image_path.c_str()),
                   nullptr};
  int keep = program.fd();
  int copy = image.fd();
  return program.run_and_wait(argv, [keep, copy] {
    child_setup({keep, copy});
    // Clearing FD_CLOEXEC keeps the image descriptor open across exec, so the tool's
    // "/proc/self/fd/N" argument names an open file.
    int fl = fcntl(copy, F_GETFD);
    if (fl >= 0) fcntl(copy, F_SETFD, fl & ~FD_CLOEXEC);
  });
}
