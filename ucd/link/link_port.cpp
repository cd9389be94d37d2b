/*
 * Adapts a plain file descriptor to LinkPort by storing the descriptor in the ctx pointer itself;
 * each callback recovers it with fd_of, so nothing is allocated or freed.
 */
#include "ucd/link/link_port.h"

#include <cerrno>
#include <cstdint>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <unistd.h>

namespace {

// Reverses the cast in fd_link_port; the pointer is never dereferenced.
int fd_of(void* ctx) { return static_cast<int>(reinterpret_cast<intptr_t>(ctx)); }

int fd_pending(void* ctx) {
  int n = 0;
  // A failed ioctl and a negative count both count as nothing pending.
  if (ioctl(fd_of(ctx), FIONREAD, &n) != 0 || n < 0) return 0;
  return n;
}

int fd_read(void* ctx, uint8_t* buf, int max) {
  ssize_t n;
  // Repeats only when a signal interrupted the call; 0 and other errors go straight back to the
  // caller.
  do {
    n = read(fd_of(ctx), buf, static_cast<size_t>(max));
  } while (n < 0 && errno == EINTR);
  return static_cast<int>(n);
}

void fd_write_byte(void* ctx, uint8_t b) {
  ssize_t n;
  do {
    n = write(fd_of(ctx), &b, 1);
  } while (n < 0 && errno == EINTR);
}

int fd_wait(void* ctx, long usec) { return wait_fd_readable(fd_of(ctx), usec); }

}  // namespace

LinkPort fd_link_port(int fd) {
  LinkPort p;
  p.ctx = reinterpret_cast<void*>(static_cast<intptr_t>(fd));
  p.pending = fd_pending;
  p.read = fd_read;
  p.write_byte = fd_write_byte;
  p.wait_readable = fd_wait;
  return p;
}

int wait_fd_readable(int fd, long usec) {
  if (fd < 0) return -1;
  fd_set set;
  FD_ZERO(&set);
  FD_SET(fd, &set);
  // A negative wait becomes 0, so select polls once and returns at once.
  if (usec < 0) usec = 0;
  timeval tv;
  // For example, 1500000 us becomes 1 s and 500000 us.
  tv.tv_sec = usec / 1000000;
  tv.tv_usec = usec % 1000000;
  int r = select(fd + 1, &set, nullptr, nullptr, &tv);
  if (r < 0) return -1;
  return r > 0 ? 1 : 0;
}
