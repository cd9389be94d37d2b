/*
 * Maps device paths under an optional root taken from QUIL_ROOT by plain string concatenation.
 * dev_path and dev_path_buf build the path, and each file-system wrapper resolves its argument
 * through dev_path and passes the flags and result of the libc call unchanged.
 */
#include "common/device_root.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

const char* root() {
  const char* r = getenv("QUIL_ROOT");
  // An empty value counts as unset, so paths stay unchanged.
  return (r && *r) ? r : nullptr;
}

}  // namespace

std::string dev_path(const char* device_path) {
  const char* r = root();
  if (!r) return device_path;
  std::string s(r);
  s += device_path;
  return s;
}

bool dev_path_buf(const char* device_path, char* out, size_t out_size) {
  if (out_size == 0) return false;
  const char* r = root();
  // No separator is inserted: root "/srv/box" and "/dev/ttyS1" give "/srv/box/dev/ttyS1".
  int n = snprintf(out, out_size, "%s%s", r ? r : "", device_path);
  // n at or above out_size means snprintf truncated; the buffer is emptied so no partial path is
  // used.
  if (n < 0 || static_cast<size_t>(n) >= out_size) {
    out[0] = '\0';
    return false;
  }
  return true;
}

FILE* dev_fopen(const char* device_path, const char* mode) {
  return fopen(dev_path(device_path).c_str(), mode);
}

int dev_open(const char* device_path, int flags, int mode) {
  return open(dev_path(device_path).c_str(), flags, mode);
}

int dev_stat(const char* device_path, struct stat* st) {
  return stat(dev_path(device_path).c_str(), st);
}

int dev_unlink(const char* device_path) {
  return unlink(dev_path(device_path).c_str());
}

int dev_rename(const char* from_device_path, const char* to_device_path) {
  // Both names resolve under the same root.
  return rename(dev_path(from_device_path).c_str(), dev_path(to_device_path).c_str());
}

int dev_access(const char* device_path, int how) {
  return access(dev_path(device_path).c_str(), how);
}
