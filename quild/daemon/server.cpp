#include "quild/daemon/server.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "common/device_root.h"
#include "common/log.h"
#include "common/signal_pipe.h"
#include "proto/message.h"
#include "quild/daemon/clients.h"
#include "quild/daemon/dispatch.h"
#include "quild/daemon/signals.h"
#include "quild/daemon/state.h"

namespace {

// How long another daemon on the socket may take to answer before this one
// takes the socket over: longer than a provider query may block it.
constexpr int ANSWER_WAIT_MS = 3000;

constexpr mode_t DEFAULT_SOCKET_MODE = 0660;

int listening = -1;

// QUIL_SOCKET_MODE: an octal mode for the socket (for example 0666 to let
// every user's clients in); 0660 when unset or not a mode.
mode_t socket_mode() {
  const char* v = getenv("QUIL_SOCKET_MODE");
  if (!v || !*v) return DEFAULT_SOCKET_MODE;
  char* end = nullptr;
  long m = strtol(v, &end, 8);
  if (*end || m < 0 || m > 0777) {
    LOG(0, "main", "QUIL_SOCKET_MODE=%s is not a mode, 0660 used\n", v);
    return DEFAULT_SOCKET_MODE;
  }
  return static_cast<mode_t>(m);
}

void serve_pipe() {
  for (int signo; (signo = signal_pipe_next()) >= 0;) handle_signal_byte(signo);
}

void serve_listener(int listen_fd) {
  // Players and other children must not hold client connections open.
  int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  if (client_add(fd) < 0) close(fd);
}

// Reads and serves one request of a client. The read never blocks: work
// earlier in the pass (a provider query, a closed client whose descriptor a
// new connection took over) can make select()'s readiness stale, and a
// client with nothing to read after all is simply passed over.
void serve_client(int slot) {
  Message m;
  if (clients[slot].has_pending) {
    m = clients[slot].pending;
    clients[slot].has_pending = false;
  } else {
    ssize_t n;
    do {
      n = recv(clients[slot].fd, &m, sizeof m, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n != static_cast<ssize_t>(sizeof m)) {
      client_close(slot);
      return;
    }
  }
  m.text[MSG_TEXT_SIZE - 1] = '\0';
  dispatch(&m, slot);
  if (clients[slot].fd > 0 && !client_send(slot, m)) perror("send client");
}

}  // namespace

int server_listen() {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) {
    perror("socket");
    exit(1);
  }
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  struct sockaddr_un addr;
  memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (!dev_path_buf(QUIL_SOCKET, addr.sun_path, sizeof addr.sun_path)) {
    errno = ENAMETOOLONG;
    perror("bind");
    exit(1);
  }
  unlink(addr.sun_path);
  // The socket is made with its mode at once (no moment in which others
  // could connect): 0660 unless QUIL_SOCKET_MODE says otherwise.
  mode_t old_mask = umask(static_cast<mode_t>(~socket_mode() & 0777));
  int bound = bind(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr);
  umask(old_mask);
  if (bound != 0) {
    perror("bind");
    exit(1);
  }
  if (listen(fd, 5) != 0) {
    perror("listen");
    exit(1);
  }
  listening = fd;
  return fd;
}

void server_pass(int listen_fd) {
  fd_set rd;
  FD_ZERO(&rd);
  int top = -1;
  // With every slot taken the listener leaves the set, so the loop sleeps
  // instead of spinning on a connection it cannot take.
  if (!clients_full()) {
    FD_SET(listen_fd, &rd);
    top = listen_fd;
  }
  int signals = signal_pipe_fd();
  if (signals >= 0) {
    FD_SET(signals, &rd);
    if (signals > top) top = signals;
  }
  for (const Client& c : clients) {
    if (c.fd > 0) {
      FD_SET(c.fd, &rd);
      if (c.fd > top) top = c.fd;
    }
  }
  // A request kept aside during a provider query is served without waiting.
  struct timeval now = {0, 0};
  int r = select(top + 1, &rd, nullptr, nullptr, clients_have_pending() ? &now : nullptr);
  if (r == 0 && clients_have_pending()) FD_ZERO(&rd);
  if (r < 0 || (r == 0 && !clients_have_pending())) {
    LOG(8, "main", "Select interrupted by signal\n");
    return;
  }
  if (signals >= 0 && FD_ISSET(signals, &rd)) serve_pipe();
  if (FD_ISSET(listen_fd, &rd)) serve_listener(listen_fd);
  for (int slot = 0; slot < MAX_CLIENTS; ++slot) {
    int fd = clients[slot].fd;
    if (fd > 0 && (clients[slot].has_pending || FD_ISSET(fd, &rd))) serve_client(slot);
  }
}

void server_loop(int listen_fd) {
  while (play.run == 1) server_pass(listen_fd);
}

void server_close() {
  if (listening < 0) return;
  close(listening);
  listening = -1;
  char path[sizeof(sockaddr_un::sun_path)];
  if (dev_path_buf(QUIL_SOCKET, path, sizeof path)) unlink(path);
}

void close_daemon_descriptors() {
  if (listening >= 0) close(listening);
  signal_pipe_close();
  for (Client& c : clients)
    if (c.fd > 0) close(c.fd);
}

bool another_quild_answers() {
  struct sockaddr_un addr;
  memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (!dev_path_buf(QUIL_SOCKET, addr.sun_path, sizeof addr.sun_path)) return false;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool answers = false;
  struct ucred peer;
  socklen_t len = sizeof peer;
  if (connect(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0) {
    // Nobody there.
  } else if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || len != sizeof peer ||
             peer.uid != geteuid()) {
    // Only a daemon of our own user counts: a server another user put
    // there first is taken over (the socket is unlinked and bound anew).
    LOG(-2, "main", "A server of user %d (pid %d) holds %s: replaced\n",
        len == sizeof peer ? static_cast<int>(peer.uid) : -1, len == sizeof peer ? peer.pid : -1,
        QUIL_SOCKET);
  } else {
    Message m;
    memset(&m, 0, sizeof m);
    m.msg_id = MSG_GET_NUM_DISCS;
    if (send(fd, &m, sizeof m, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof m)) {
      // A daemon that is busy with a provider may take that long to answer.
      struct pollfd pfd = {fd, POLLIN, 0};
      size_t got = 0;
      char* p = reinterpret_cast<char*>(&m);
      while (got < sizeof m && poll(&pfd, 1, ANSWER_WAIT_MS) > 0) {
        ssize_t n = recv(fd, p + got, sizeof m - got, 0);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
      }
      answers = got == sizeof m;
    }
  }
  close(fd);
  return answers;
}
