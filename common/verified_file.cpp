#include "common/verified_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/sealed_copy.h"
#include "common/signature.h"

extern char** environ;

namespace {

void keep_open_across_exec(int fd) {
  int fl = fcntl(fd, F_GETFD);
  if (fl >= 0) fcntl(fd, F_SETFD, fl & ~FD_CLOEXEC);
}

#ifdef QUIL_TEST_HOOKS
// Test builds only: a shell command run (and waited for) between the check
// and the exec, so tests can swap files in that window deterministically.
void before_exec_hook() {
  const char* hook = getenv("QUIL_TEST_BEFORE_EXEC");
  if (!hook || !*hook) return;
  char* argv[] = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"), const_cast<char*>(hook),
                  nullptr};
  run_program_and_wait("/bin/sh", argv);
}
#else
void before_exec_hook() {}
#endif

bool is_script(int fd) {
  char head[2];
  return pread(fd, head, sizeof head, 0) == 2 && head[0] == '#' && head[1] == '!';
}

// Executes the program open at fd; returns only on failure.
void exec_fd(int fd, char* const argv[]) {
  before_exec_hook();
  // A "#!" script's interpreter opens the script by its descriptor
  // (/dev/fd/N), which must then stay open across the exec. Binaries do not
  // get their own descriptor.
  if (is_script(fd)) keep_open_across_exec(fd);
  fexecve(fd, argv, environ);
  if (errno == ENOSYS) {
    // No execveat (some emulators): the same file through /proc.
    keep_open_across_exec(fd);
    char path[64];
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    execve(path, argv, environ);
  }
}

}  // namespace

void exec_fd_in_child(int fd, char* const argv[]) {
  exec_fd(fd, argv);
  _exit(127);
}

int wait_for_child(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

int run_program_and_wait(const char* path, char* const argv[], const ChildSetup& setup) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (setup) setup();
    execv(path, argv);
    _exit(127);
  }
  return wait_for_child(pid);
}

bool VerifiedFile::open(const char* device_path, SignedKind kind, int64_t max_size) {
  close();
  FileIdentity id;
  UniqueFd drive(safe_open(device_path, &id, max_size));
  if (!drive.valid()) return false;
  const char* slash = strrchr(device_path, '/');
  UniqueFd copy(make_sealed_copy(drive.get(), max_size, slash ? slash + 1 : device_path));
  if (!copy.valid() || !copy_is_sealed(copy.get()) ||
      !check_fd_signature(copy.get(), device_path, kind))
    return false;
  fd_ = std::move(copy);
  original_ = id;
  path_ = device_path;
  return true;
}

void VerifiedFile::close() {
  fd_.reset();
  original_ = FileIdentity();
  path_.clear();
}

bool VerifiedFile::path_unchanged() const { return fd_.valid() && path_is_still(path_.c_str(), original_); }

bool VerifiedFile::read_all(std::vector<unsigned char>* out) const {
  out->clear();
  FileIdentity id;
  return fd_.valid() && identity_of_fd(fd_.get(), &id) && read_whole_fd(fd_.get(), id, out);
}

std::string VerifiedFile::handover_path() const {
  return "/proc/self/fd/" + std::to_string(fd_.get());
}

pid_t VerifiedFile::spawn(char* const argv[], const ChildSetup& setup) const {
  if (!fd_.valid()) {
    errno = EBADF;
    return -1;
  }
  pid_t pid = fork();
  if (pid == 0) {
    if (setup) setup();
    exec_fd_in_child(fd_.get(), argv);
  }
  return pid;
}

int VerifiedFile::run_and_wait(char* const argv[], const ChildSetup& setup) const {
  pid_t pid = spawn(argv, setup);
  if (pid < 0) return -1;
  return wait_for_child(pid);
}

int VerifiedFile::exec_in_place(char* const argv[]) const {
  if (!fd_.valid()) {
    errno = EBADF;
    return -1;
  }
  exec_fd(fd_.get(), argv);
  return -1;
}
