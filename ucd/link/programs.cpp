/*
 * Starts verified programs as waited-for children or in place of ucd. Each argv points at strings
 * owned by the VerifiedFile or the caller. run_and_wait is given a lambda that runs in the child
 * and calls ucd_child_setup with only the program's own descriptor, plus the image's copy where
 * there is one.
 */
#include "ucd/link/programs.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "common/log.h"
#include "common/verified_file.h"

namespace {

constexpr int MAX_INHERITED_FD = 1024;

}  // namespace

void ucd_child_setup(std::initializer_list<int> keep) {
  // A child inherits ucd's signal mask and ignored signals, so every signal from 1 to NSIG-1 is
  // reset and the mask emptied.
  for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // Standard input, output and error always stay open.
  for (int fd = STDERR_FILENO + 1; fd < MAX_INHERITED_FD; ++fd)
    if (std::find(keep.begin(), keep.end(), fd) == keep.end()) close(fd);
}

int run_verified_and_wait(const VerifiedFile& program, const char* arg1, const char* arg2) {
  // When arg1 is null, arg2 is dropped so the list ends at the first null.
  char* argv[4] = {const_cast<char*>(program.path().c_str()), const_cast<char*>(arg1),
                   arg1 ? const_cast<char*>(arg2) : nullptr, nullptr};
  int keep = program.fd();
  return program.run_and_wait(argv, [keep] { ucd_child_setup({keep}); });
}

int run_verified_on_image(const VerifiedFile& program, const VerifiedFile& image) {
  std::string image_path = image.handover_path();
  char* argv[3] = {const_cast<char*>(program.path().c_str()), const_cast<char*>(image_path.c_str()),
                   nullptr};
  int keep = program.fd();
  int copy = image.fd();
  return program.run_and_wait(argv, [keep, copy] {
    ucd_child_setup({keep, copy});
    // The flag is cleared in the child only, so ucd's own descriptor keeps its flags while the
    // tool inherits the copy its argv names.
    int fl = fcntl(copy, F_GETFD);
    if (fl >= 0) fcntl(copy, F_SETFD, fl & ~FD_CLOEXEC);
  });
}

void exec_program_in_place(const char* path, const char* arg) {
  VerifiedFile program;
  // When verification fails nothing runs and the caller carries on.
  if (!program.open(path, SIGNED_PROGRAM, CAP_PROGRAM)) {
    LOG(-2, "main", "Corrupt %s\n", path);
    return;
  }
  char* argv[3] = {const_cast<char*>(path), const_cast<char*>(arg), nullptr};
  program.exec_in_place(argv);
}
