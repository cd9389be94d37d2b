// Opening files of the drive safely. The drive is removable and written by
// a PC, so any name on it may be a link, a FIFO or a device, and any file
// may be swapped while the daemons run. Every file a daemon reads from or
// writes to the drive goes through here:
//
//  - under /dos no component of the path is followed when it is a link,
//    and "." or ".." never climb out: the path is walked one folder at a
//    time with O_NOFOLLOW; elsewhere the last component is never followed;
//  - only regular files are accepted (a FIFO or device is refused at once:
//    the open never blocks, O_NONBLOCK is cleared afterwards);
//  - the descriptor is close-on-exec, so children do not inherit it;
//  - a size cap per kind of file (common/drive_limits.h) refuses files
//    larger than the caller can use;
//  - files are written whole to a temporary name created exclusively, then
//    renamed over the old one (replace_file).
//
// The identity of an open file (device, inode, size, modification and change
// times) tells whether the file at a path, or the file behind a descriptor,
// is still the one that was checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

struct FileIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  int64_t size = -1;  // -1: no identity
  int64_t mtime_sec = 0, mtime_nsec = 0;
  int64_t ctime_sec = 0, ctime_nsec = 0;

  bool known() const { return size >= 0; }
};

bool operator==(const FileIdentity& a, const FileIdentity& b);
inline bool operator!=(const FileIdentity& a, const FileIdentity& b) { return !(a == b); }

FileIdentity identity_of_stat(const struct stat& st);
// The identity of an open descriptor; false (and no identity) when fstat fails.
bool identity_of_fd(int fd, FileIdentity* id);
// True when the name at the device path (not followed if it is a link) is
// the regular file with this identity.
bool path_is_still(const char* device_path, const FileIdentity& id);

constexpr int64_t NO_SIZE_CAP = -1;

// Opens a device path for reading as described above. The descriptor, or -1
// with errno set (ELOOP for a link, EINVAL for anything but a regular file,
// EFBIG for a file above `max_size`). `id` receives the file's identity.
int safe_open(const char* device_path, FileIdentity* id = nullptr, int64_t max_size = NO_SIZE_CAP);

// Reads the whole file behind `fd` (from offset 0, whatever the descriptor's
// position) into `out`; it must hold exactly the size of `id` and the
// descriptor's identity must not change while it is read. false otherwise.
bool read_whole_fd(int fd, const FileIdentity& id, std::vector<unsigned char>* out);

// safe_open and read_whole_fd in one; false on any failure.
bool read_whole_file(const char* device_path, int64_t max_size, std::vector<unsigned char>* out,
                     FileIdentity* id = nullptr);

// A stdio stream over the device path, opened as safe_open does ("r").
FILE* safe_fopen(const char* device_path, int64_t max_size = NO_SIZE_CAP);

// safe_fopen, and a file that is there but refused (a link, a FIFO or
// device, a file above `max_size`) is told in the log once per process and
// path, with `tag`. Callers treat it as a missing file.
FILE* safe_fopen_told(const char* device_path, int64_t max_size, const char* tag);

// Opens a device path for writing without following a link in its last
// component: append (or truncate when `truncate`), created with mode 0644
// only when `create`. Only regular files; never blocks. -1 with errno set.
int open_for_log(const char* device_path, bool truncate, bool create);

// Writes `size` bytes as the new content of the file at the device path:
// to "NAME.tmp" beside it, created exclusively and never through a link (a
// name already there is removed first), flushed to the drive, then renamed
// over NAME. 0, or -1 with errno set (the old file is then untouched).
int replace_file(const char* device_path, const unsigned char* data, size_t size);

// True when the device path names a file of the drive: it starts with
// "/dos/" and no component is "." or "..". Paths that come from unsigned
// places (the track database, scripts of the settings file, a client's
// request) are used only when they pass.
bool path_on_drive(const char* device_path);

// lstat of a device path, walked as the opens above walk it (a link in a
// folder of the drive fails with ELOOP or ENOTDIR). 0 or -1.
int drive_lstat(const char* device_path, struct stat* st);

// Owns a descriptor; closes it when it goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};
