#include "common/safe_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "common/device_root.h"
#include "common/log.h"

namespace {

constexpr const char* DRIVE = "/dos";
constexpr size_t DRIVE_LEN = 4;

bool under_drive(const char* device_path) {
  return strncmp(device_path, DRIVE, DRIVE_LEN) == 0 && device_path[DRIVE_LEN] == '/';
}

// Opens the folder that holds the last component of a path under the drive,
// one component at a time, never following a link and never climbing
// ("." and ".." are refused). The folder's descriptor and, in `last`, the
// last component; -1 with errno set.
int open_drive_parent(const char* device_path, std::string* last) {
  int dir = open(dev_path(DRIVE).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  const char* p = device_path + DRIVE_LEN;
  for (;;) {
    while (*p == '/') ++p;
    const char* end = p + strcspn(p, "/");
    std::string part(p, static_cast<size_t>(end - p));
    const char* next = end;
    while (*next == '/') ++next;
    if (part.empty() || part == "." || part == "..") {
      close(dir);
      errno = part.empty() ? EISDIR : EPERM;
      return -1;
    }
    if (!*next) {
      *last = part;
      return dir;
    }
    int sub = openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int err = errno;
    close(dir);
    if (sub < 0) {
      // A link in the middle of the path reads as ELOOP or ENOTDIR.
      errno = err;
      return -1;
    }
    dir = sub;
    p = next;
  }
}

// Calls `at(dir, name)` with the folder that holds a path under the drive,
// walked without links, and the last component; its result, or -1 with
// errno set when the walk fails. errno survives closing the folder.
template <typename At>
int at_drive_parent(const char* device_path, At at) {
  std::string last;
  int dir = open_drive_parent(device_path, &last);
  if (dir < 0) return -1;
  int r = at(dir, last.c_str());
  int err = errno;
  close(dir);
  errno = err;
  return r;
}

// open() of a device path that never follows a link in its last component
// and, under the drive, in none of the components below /dos.
int open_no_links(const char* device_path, int flags, int mode) {
  flags |= O_NOFOLLOW | O_CLOEXEC;
  if (!under_drive(device_path)) return open(dev_path(device_path).c_str(), flags, mode);
  return at_drive_parent(device_path, [&](int dir, const char* name) { return openat(dir, name, flags, mode); });
}

// Opens with O_NONBLOCK (a FIFO without a writer would block the open),
// checks that it is a regular file, then clears O_NONBLOCK for plain reads
// and writes.
int open_regular(const char* device_path, int flags, int mode, struct stat* st) {
  int fd = open_no_links(device_path, flags | O_NONBLOCK, mode);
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

bool write_all(int fd, const unsigned char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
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
  if (!id.known() || drive_lstat(device_path, &st) != 0 || !S_ISREG(st.st_mode))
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

FILE* safe_fopen_told(const char* device_path, int64_t max_size, const char* tag) {
  FILE* f = safe_fopen(device_path, max_size);
  if (f || errno == ENOENT) return f;
  int err = errno;
  static std::vector<std::string> told;
  bool known = std::find(told.begin(), told.end(), device_path) != told.end();
  if (!known && told.size() < 64) told.emplace_back(device_path);
  if (!known)
    LOG(-2, tag, "%s refused: %s\n", device_path,
        err == ELOOP || err == ENOTDIR ? "a link" : err == EINVAL ? "not a regular file"
                                       : err == EFBIG            ? "too large"
                                                                  : strerror(err));
  errno = err;
  return nullptr;
}

int open_for_log(const char* device_path, bool truncate, bool create) {
  int flags = O_WRONLY | (truncate ? O_TRUNC : O_APPEND) | (create ? O_CREAT : 0);
  struct stat st;
  // O_TRUNC acts at open: a FIFO or device is refused before anything is
  // written, and a link is never opened at all.
  return open_regular(device_path, flags, 0644, &st);
}

int replace_file(const char* device_path, const unsigned char* data, size_t size) {
  std::string name;
  int dir;
  if (under_drive(device_path)) {
    dir = open_drive_parent(device_path, &name);
  } else {
    std::string real = dev_path(device_path);
    size_t slash = real.rfind('/');
    if (slash == std::string::npos) {
      errno = EINVAL;
      return -1;
    }
    name = real.substr(slash + 1);
    dir = open(slash == 0 ? "/" : real.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (dir < 0) return -1;
  UniqueFd dir_fd(dir);
  std::string temp = name + ".tmp";
  int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = openat(dir, temp.c_str(), flags, 0644);
  if (fd < 0 && errno == EEXIST) {
    // A name left over from an earlier write, or planted: removing it
    // removes the name itself (a link goes, its target stays).
    unlinkat(dir, temp.c_str(), 0);
    fd = openat(dir, temp.c_str(), flags, 0644);
  }
  if (fd < 0) return -1;
  bool ok = write_all(fd, data, size) && fsync(fd) == 0;
  int err = errno;
  ok = close(fd) == 0 && ok;
  // The new file is complete on the drive before it takes the old one's
  // place, so a power cut leaves either version whole. A link at the final
  // name is replaced, never followed.
  if (ok && renameat(dir, temp.c_str(), dir, name.c_str()) == 0) return 0;
  if (!ok) errno = err;
  err = errno;
  unlinkat(dir, temp.c_str(), 0);
  errno = err;
  return -1;
}

bool path_on_drive(const char* device_path) {
  if (!under_drive(device_path)) return false;
  for (const char* p = device_path + DRIVE_LEN; *p;) {
    while (*p == '/') ++p;
    size_t n = strcspn(p, "/");
    if ((n == 1 && p[0] == '.') || (n == 2 && p[0] == '.' && p[1] == '.')) return false;
    p += n;
  }
  return true;
}

int drive_lstat(const char* device_path, struct stat* st) {
  if (!under_drive(device_path)) return lstat(dev_path(device_path).c_str(), st);
  return at_drive_parent(device_path,
                         [&](int dir, const char* name) { return fstatat(dir, name, st, AT_SYMLINK_NOFOLLOW); });
}

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}
