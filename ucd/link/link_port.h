// The byte pipe under the link protocol. On the box it is the serial
// descriptor; tests and fuzz targets plug in a port of their own, so the
// protocol's state machine is plain code over bytes.
#pragma once

#include <cstdint>

struct LinkPort {
  void* ctx = nullptr;
  // Bytes the driver holds for reading now (FIONREAD); 0 when none or on error.
  int (*pending)(void* ctx) = nullptr;
  // Reads up to `max` bytes without waiting for more; how many, <= 0 for none.
  int (*read)(void* ctx, uint8_t* buf, int max) = nullptr;
  // Writes one byte on its own (errors are ignored: the protocol retries).
  void (*write_byte)(void* ctx, uint8_t b) = nullptr;
  // Waits until a byte can be read, at most `usec` microseconds: 1 readable,
  // 0 time-out, -1 error.
  int (*wait_readable)(void* ctx, long usec) = nullptr;
};

// The port of a serial (or any) descriptor.
LinkPort fd_link_port(int fd);

// select() on one descriptor for at most `usec` microseconds (split into
// seconds and microseconds): 1 readable, 0 time-out, -1 error.
int wait_fd_readable(int fd, long usec);
