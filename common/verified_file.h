// Verified files held as sealed copies, and running verified programs from
// them, so that what was checked is what runs, is streamed or is handed to a
// tool.
//
// A program or image on the drive is opened once (common/safe_file.h: no
// links, regular files only, never blocking, a size cap), copied whole into a
// sealed in-memory file (common/sealed_copy.h), and its signature is checked
// over that copy. From then on only the copy is used: programs are executed
// from it with fexecve, images read from it or handed to a tool as
// "/proc/self/fd/N". Nothing written to the drive afterwards, in place or by
// renaming, changes the copy.
//
// Typical uses:
//   - verify now, run later (a disk tool checked at start-up and run on a
//     request): open() at start-up, run_and_wait() or spawn() later;
//   - verify, then run in a child some time later: open(), then in the
//     forked child exec_fd_in_child(file.fd(), argv);
//   - hand the process over to another program: open(), exec_in_place();
//   - stream an image: open() at start-up, read_all() at request time;
//   - hand a verified image to a tool: open(), then give the tool
//     handover_path() and keep fd() open in its child.
// Files that are parsed rather than run (the program table, playlists) are
// read whole and checked over those bytes: read_verified_file().
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "common/drive_limits.h"
#include "common/safe_file.h"
#include "common/signature.h"

// Work done in a forked child right before its program is executed, such as
// resetting signal dispositions or closing the parent's sockets.
using ChildSetup = std::function<void()>;

// In a forked child: executes the program whose sealed copy is open at `fd`
// with `argv` and the current environment (fexecve; "#!" scripts work too:
// their descriptor is left open across the exec so that the interpreter can
// read the script). Never returns: _exit(127) when the program cannot be
// started.
[[noreturn]] void exec_fd_in_child(int fd, char* const argv[]);

// Forks, runs `setup` in the child and executes the program at the host path
// `path` (system programs such as /bin/ps that are not on the drive); waits
// for it, retrying the wait on EINTR. The raw wait status, or -1 when fork
// fails. The child ends with _exit(127) when exec fails.
int run_program_and_wait(const char* path, char* const argv[], const ChildSetup& setup = {});

// Waits for a child, retrying on EINTR; its raw wait status, or -1.
int wait_for_child(pid_t pid);

class VerifiedFile {
 public:
  VerifiedFile() = default;
  VerifiedFile(VerifiedFile&&) = default;
  VerifiedFile& operator=(VerifiedFile&&) = default;

  // Opens the device path (safe_open, at most `max_size` bytes), copies it
  // into a sealed copy and checks the copy's signature for a file of `kind`.
  // true when valid: the copy is kept. false: nothing is kept (an earlier
  // file is closed either way).
  bool open(const char* device_path, SignedKind kind, int64_t max_size);
  void close();

  bool is_open() const { return fd_.valid(); }
  // The sealed copy (close-on-exec).
  int fd() const { return fd_.get(); }
  const std::string& path() const { return path_; }

  // True when the path still names the file that was copied (not replaced,
  // renamed away, rewritten or turned into a link): a caller that keeps a
  // copy for a path can tell when the drive holds a newer file there.
  bool path_unchanged() const;

  // The whole copy. false (and an empty `out`) when nothing is open.
  bool read_all(std::vector<unsigned char>* out) const;

  // The path by which a child that keeps fd() open (clear its close-on-exec
  // flag, and keep it when closing descriptors) reads the copy:
  // "/proc/self/fd/N".
  std::string handover_path() const;

  // Forks a child that runs `setup` and executes the copy (argv[0] is
  // usually the device path). The child's process id; -1 with errno EBADF
  // when nothing is open, or fork's errno.
  pid_t spawn(char* const argv[], const ChildSetup& setup = {}) const;
  // spawn, then waits (retrying on EINTR): the raw wait status, or -1.
  int run_and_wait(char* const argv[], const ChildSetup& setup = {}) const;
  // Replaces this process with the program. Returns -1 only on failure.
  int exec_in_place(char* const argv[]) const;

 private:
  UniqueFd fd_;
  FileIdentity original_;
  std::string path_;
};
