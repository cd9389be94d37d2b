/*
 * Connects to the daemon's socket under the current device root and exchanges fixed-size Message
 * records with it. Readiness means a connection succeeds, and a failed request returns a record
 * whose msg_id is -1.
 */
#include "tests/support/quild_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/device_root.h"
#include "tests/support/drive.h"
#include "tests/support/launcher.h"
#include "tests/support/temp_root.h"

bool QuildProcess::wait_ready(int ms) const {
  // Retries a fresh connection until one succeeds or `ms` runs out; each connection closes as soon
  // as it has been tested.
  return eventually([] { return Conn().ok(); }, ms);
}

Conn::Conn() {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return;
  struct sockaddr_un a;
  memset(&a, 0, sizeof a);
  a.sun_family = AF_UNIX;
  if (!dev_path_buf(QUIL_SOCKET, a.sun_path, sizeof a.sun_path) ||
      connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return;
  }
  fd_ = fd;
}

Conn::~Conn() { close_now(); }

void Conn::close_now() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool Conn::send_bytes(const void* p, size_t n) {
  // A single send must take the whole record, so a short send counts as failure.
  return fd_ >= 0 && send(fd_, p, n, MSG_NOSIGNAL) == static_cast<ssize_t>(n);
}

bool Conn::read(Message* m, int ms) {
  size_t got = 0;
  char* p = reinterpret_cast<char*>(m);
  while (got < sizeof *m) {
    struct pollfd pfd = {fd_, POLLIN, 0};
    // The timeout applies to each wait for more bytes, not to the whole record.
    int r = poll(&pfd, 1, ms);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    ssize_t n = recv(fd_, p + got, sizeof *m - got, 0);
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

Message Conn::request(const Message& m) {
  Message reply;
  memset(&reply, 0, sizeof reply);
  reply.msg_id = -1;
  // The daemon gets ten seconds to answer, and msg_id -1 marks a failed send or read.
  if (!send_bytes(&m, sizeof m) || !read(&reply, 10000)) reply.msg_id = -1;
  return reply;
}

bool Conn::closed_by_peer(int ms) {
  struct pollfd pfd = {fd_, POLLIN, 0};
  if (poll(&pfd, 1, ms) <= 0) return false;
  char b;
  // A peeked read of zero bytes means end of stream; pending data or a timeout gives false.
  return recv(fd_, &b, 1, MSG_PEEK) == 0;
}

// Waits for the reply but ignores it.
void Conn::register_pid(int32_t tag) { request(make_msg(MSG_REGISTER_PID, 0, 0, 0, tag)); }

void Conn::enable_events() { request(make_msg(MSG_SET_EVENTS, 0, 0, 0, 1)); }
