// Verified files kept open, and running verified programs by their
// descriptor, so that what was checked is what runs or is streamed.
//
// A program or image on the drive is opened once (common/safe_file.h: no
// links, regular files only, never blocking), its signature is checked from
// that descriptor (common/signature.h), and it is then used through the same
// descriptor: programs are executed with fexecve, images read with pread.
// Renaming another file over the path afterwards changes nothing for the
// kept descriptor. A write into the same file changes its identity (size,
// modification or change time); every use checks the identity first and
// verifies the file again when it differs.
//
// Typical uses:
//   - verify now, run later (a disk tool checked at start-up and run on a
//     request): open() at start-up, run_and_wait() or spawn() later;
//   - verify and run at once: open(), then spawn();
//   - verify, then run in a child some time later: open(), then in the
//     forked child exec_fd_in_child(file.fd(), argv);
//   - hand the process over to another program: open(), exec_in_place();
//   - stream an image: open() at start-up, read_all() at request time, or
//     pread on fd() after still_valid();
//   - hand a verified image to a tool by its path: open(), then check
//     path_unchanged() right before the tool is started.
// Files that are parsed rather than run (the program table, playlists) are
// better read whole and checked over those bytes: read_verified_file().
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "common/safe_file.h"

// Work done in a forked child right before its program is executed, such as
// resetting signal dispositions or closing the parent's sockets.
using ChildSetup = std::function<void()>;

// In a forked child: executes the program open at `fd` with `argv` and the
// current environment (fexecve; "#!" scripts work too: their descriptor is
// left open across the exec so that the interpreter can read the script).
// Never returns: _exit(127) when the program cannot be started.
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

  // Opens the device path (safe_open, at most `max_size` bytes) and checks
  // its signature from the descriptor. true when valid: the file stays open.
  // false: nothing is kept (an earlier file is closed either way).
  bool open(const char* device_path, int64_t max_size = NO_SIZE_CAP);
  void close();

  bool is_open() const { return fd_.valid(); }
  int fd() const { return fd_.get(); }
  const std::string& path() const { return path_; }
  const FileIdentity& identity() const { return id_; }

  // True while the file behind the descriptor has the identity that was
  // verified. When it changed, the file is verified again from the
  // descriptor: true and the new identity kept when it passes; false and the
  // file closed when it fails.
  bool still_valid();
  // True when the path still names the verified file (not replaced, renamed
  // away or turned into a link).
  bool path_unchanged() const;

  // The whole file, read through the descriptor after still_valid(); when
  // the identity changed between that check and the read, the bytes read are
  // checked themselves. false (and an empty `out`) when the file no longer
  // verifies.
  bool read_all(std::vector<unsigned char>* out);

  // Forks a child that runs `setup` and executes the program (argv[0] is
  // usually the device path). The child's process id; -1 with errno EACCES
  // when the file no longer verifies, or fork's errno.
  pid_t spawn(char* const argv[], const ChildSetup& setup = {});
  // spawn, then waits (retrying on EINTR): the raw wait status, or -1 when
  // the file no longer verifies or fork fails.
  int run_and_wait(char* const argv[], const ChildSetup& setup = {});
  // Replaces this process with the program. Returns -1 only on failure
  // (EACCES when the file no longer verifies).
  int exec_in_place(char* const argv[]);

 private:
  UniqueFd fd_;
  FileIdentity id_;
  std::string path_;
};
