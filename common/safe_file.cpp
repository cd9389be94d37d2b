#include "common/safe_file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "common/device_root.h"

namespace {

// Opens with O_NONBLOCK (a FIFO without a writer would block the open),
// checks that it is a regular file, then clears O_NONBLOCK for plain reads
// and writes.
int open_regular(const char* device_path, int flags, int mode, struct stat* st) {
  std::string real = dev_path(device_path);
  int fd = open(real.c_str(), flags | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return -1;
  int err = 0;
  if (fstat(fd, st) != 0) {
    err = errno;
  } else if (!S_ISREG(st->st_mode)) {
    err = EINVAL;
  } else {
    int fl = fcntl(fd, F_GETFL);
    if (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) err = errno;
  }
  if (err) {
    close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

}  // namespace

bool operator==(const FileIdentity& a, const FileIdentity& b) {
  return a.dev == b.dev && a.ino == b.ino && a.size == b.size && a.mtime_sec == b.mtime_sec &&
         a.mtime_nsec == b.mtime_nsec && a.ctime_sec == b.ctime_sec && a.ctime_nsec == b.ctime_nsec;
}

FileIdentity identity_of_stat(const struct stat& st) {
  FileIdentity id;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  id.size = static_cast<int64_t>(st.st_size);
  id.mtime_sec = static_cast<int64_t>(st.st_mtim.tv_sec);
  id.mtime_nsec = static_cast<int64_t>(st.st_mtim.tv_nsec);
  id.ctime_sec = static_cast<int64_t>(st.st_ctim.tv_sec);
  id.ctime_nsec = static_cast<int64_t>(st.st_ctim.tv_nsec);
  return id;
}

bool identity_of_fd(int fd, FileIdentity* id) {
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    *id = FileIdentity();
    return false;
  }
  *id = identity_of_stat(st);
  return true;
}

bool path_is_still(const char* device_path, const FileIdentity& id) {
  struct stat st;
  if (!id.known() || lstat(dev_path(device_path).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return false;
  return identity_of_stat(st) == id;
}

int safe_open(const char* device_path, FileIdentity* id, int64_t max_size) {
  struct stat st;
  int fd = open_regular(device_path, O_RDONLY, 0, &st);
  if (fd < 0) {
    if (id) *id = FileIdentity();
    return -1;
  }
  if (max_size >= 0 && static_cast<int64_t>(st.st_size) > max_size) {
    close(fd);
    if (id) *id = FileIdentity();
    errno = EFBIG;
    return -1;
  }
  if (id) *id = identity_of_stat(st);
  return fd;
}

bool read_whole_fd(int fd, const FileIdentity& id, std::vector<unsigned char>* out) {
  out->clear();
  if (!id.known()) return false;
  out->resize(static_cast<size_t>(id.size));
  size_t got = 0;
  while (got < out->size()) {
    ssize_t n = pread(fd, out->data() + got, out->size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  unsigned char extra;
  FileIdentity after;
  bool ok = got == out->size() && pread(fd, &extra, 1, static_cast<off_t>(got)) == 0 &&
            identity_of_fd(fd, &after) && after == id;
  if (!ok) out->clear();
  return ok;
}

bool read_whole_file(const char* device_path, int64_t max_size, std::vector<unsigned char>* out,
                     FileIdentity* id) {
  FileIdentity local;
  UniqueFd fd(safe_open(device_path, &local, max_size));
  bool ok = fd.valid() && read_whole_fd(fd.get(), local, out);
  if (!ok) {
    out->clear();
    local = FileIdentity();
  }
  if (id) *id = local;
  return ok;
}

FILE* safe_fopen(const char* device_path, int64_t max_size) {
  int fd = safe_open(device_path, nullptr, max_size);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "r");
  if (!f) close(fd);
  return f;
}

int open_for_log(const char* device_path, bool truncate, bool create) {
  int flags = O_WRONLY | (truncate ? O_TRUNC : O_APPEND) | (create ? O_CREAT : 0);
  struct stat st;
  // O_TRUNC acts at open: a FIFO or device is refused before anything is
  // written, and a link is never opened at all.
  return open_regular(device_path, flags, 0644, &st);
}

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}
