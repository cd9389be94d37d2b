// Opening files of the drive safely. The drive is removable and written by
// a PC, so any name on it may be a link, a FIFO or a device, and any file
// may be swapped while the daemons run. Every file that is verified and then
// executed, streamed or parsed is opened here once:
//
//  - the last component of the path is never followed when it is a link;
//  - only regular files are accepted (a FIFO or device is refused at once:
//    the open never blocks, O_NONBLOCK is cleared afterwards);
//  - the descriptor is close-on-exec, so children do not inherit it;
//  - an optional size cap refuses files larger than the caller can use.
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

// Opens a device path for writing without following a link in its last
// component: append (or truncate when `truncate`), created with mode 0644
// only when `create`. Only regular files; never blocks. -1 with errno set.
int open_for_log(const char* device_path, bool truncate, bool create);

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
