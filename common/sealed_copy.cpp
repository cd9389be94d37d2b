#include "common/sealed_copy.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/device_root.h"
#include "common/safe_file.h"

#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U
#endif

namespace {

constexpr unsigned SEALS = F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL;
constexpr size_t PIECE = 64 * 1024;

bool memfd_disabled() {
#ifdef QUIL_TEST_HOOKS
  // Test builds only: take the path of a kernel without memfd.
  const char* v = getenv("QUIL_TEST_NO_MEMFD");
  return v && *v == '1';
#else
  return false;
#endif
}

// Copies src into dst; false when it fails or src holds more than max_size.
bool copy_bytes(int src, int dst, int64_t max_size) {
  static unsigned char piece[PIECE];
  int64_t at = 0;
  for (;;) {
    ssize_t n = pread(src, piece, sizeof piece, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (max_size >= 0 && at + n > max_size) {
      errno = EFBIG;
      return false;
    }
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(dst, piece + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      done += w;
    }
    at += n;
  }
}

int memfd_copy(int src, int64_t max_size, const char* name) {
  // Executable memfds must be asked for on kernels that know the flag; older
  // ones refuse it, and every memfd is executable there.
  int fd = memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING | MFD_EXEC);
  if (fd < 0 && errno == EINVAL) fd = memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  UniqueFd copy(fd);
  if (!copy_bytes(src, fd, max_size)) return -1;
  if (fcntl(fd, F_ADD_SEALS, SEALS) != 0 || lseek(fd, 0, SEEK_SET) != 0) return -1;
  return copy.release();
}

// A copy in a fresh folder only this user can write (mkdtemp makes it 0700),
// opened again read-only and unlinked with its folder, so no name is left
// through which it could be changed.
int private_copy(int src, int64_t max_size) {
  std::string dir = dev_path("/tmp") + "/quil-copy-XXXXXX";
  if (!mkdtemp(&dir[0])) return -1;
  std::string file = dir + "/copy";
  int result = -1;
  int err = 0;
  int w = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0500);
  if (w >= 0) {
    bool ok = copy_bytes(src, w, max_size);
    err = errno;
    ok = close(w) == 0 && ok;
    if (ok) {
      result = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      err = errno;
    }
  } else {
    err = errno;
  }
  unlink(file.c_str());
  rmdir(dir.c_str());
  errno = err;
  return result;
}

}  // namespace

int make_sealed_copy(int src, int64_t max_size, const char* name) {
  if (!memfd_disabled()) {
    int fd = memfd_copy(src, max_size, name);
    if (fd >= 0 || errno == EFBIG) return fd;
  }
  return private_copy(src, max_size);
}

bool copy_is_sealed(int fd) {
  int seals = fcntl(fd, F_GET_SEALS);
  if (seals >= 0) return (seals & static_cast<int>(SEALS)) == static_cast<int>(SEALS);
  struct stat st;
  return fstat(fd, &st) == 0 && st.st_nlink == 0 && (fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY;
}
