#include "quild/daemon/server.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "common/device_root.h"
#include "common/log.h"
#include "proto/message.h"
#include "quild/daemon/clients.h"
#include "quild/daemon/dispatch.h"
#include "quild/daemon/signals.h"
#include "quild/daemon/state.h"

namespace {

int pipe_fds[2] = {-1, -1};

void pipe_writer(int signo) {
  int saved = errno;
  unsigned char b = static_cast<unsigned char>(signo);
  if (pipe_fds[1] >= 0) {
    ssize_t r = write(pipe_fds[1], &b, 1);
    (void)r;
  }
  errno = saved;
}

void set_nonblocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

void serve_pipe() {
  unsigned char b;
  while (read(pipe_fds[0], &b, 1) == 1) handle_signal_byte(b);
}

void serve_listener(int listen_fd) {
  // Players and other children must not hold client connections open.
  int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  if (client_add(fd) < 0) close(fd);
}

void serve_client(int slot) {
  Message m;
  ssize_t n;
  do {
    n = recv(clients[slot].fd, &m, sizeof m, 0);
  } while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(sizeof m)) {
    client_close(slot);
    return;
  }
  m.text[MSG_TEXT_SIZE - 1] = '\0';
  dispatch(&m, slot);
  if (clients[slot].fd > 0 && !client_send(slot, m)) perror("send client");
}

}  // namespace

bool signal_pipe_open() {
  if (pipe(pipe_fds) != 0) {
    pipe_fds[0] = pipe_fds[1] = -1;
    return false;
  }
  set_nonblocking(pipe_fds[0]);
  set_nonblocking(pipe_fds[1]);
  fcntl(pipe_fds[0], F_SETFD, FD_CLOEXEC);
  fcntl(pipe_fds[1], F_SETFD, FD_CLOEXEC);
  return true;
}

int signal_pipe_writer() { return pipe_fds[1]; }

bool signal_to_pipe(int signo) {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = pipe_writer;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  return sigaction(signo, &sa, nullptr) == 0;
}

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
  if (bind(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0) {
    perror("bind");
    exit(1);
  }
  if (listen(fd, 5) != 0) {
    perror("listen");
    exit(1);
  }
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
  if (pipe_fds[0] >= 0) {
    FD_SET(pipe_fds[0], &rd);
    if (pipe_fds[0] > top) top = pipe_fds[0];
  }
  for (const Client& c : clients) {
    if (c.fd > 0) {
      FD_SET(c.fd, &rd);
      if (c.fd > top) top = c.fd;
    }
  }
  int r = select(top + 1, &rd, nullptr, nullptr, nullptr);
  if (r <= 0) {
    LOG(8, "main", "Select interrupted by signal\n");
    return;
  }
  if (pipe_fds[0] >= 0 && FD_ISSET(pipe_fds[0], &rd)) serve_pipe();
  if (FD_ISSET(listen_fd, &rd)) serve_listener(listen_fd);
  for (int slot = 0; slot < MAX_CLIENTS; ++slot) {
    int fd = clients[slot].fd;
    if (fd > 0 && FD_ISSET(fd, &rd)) serve_client(slot);
  }
}

void server_loop(int listen_fd) {
  while (play.run == 1) server_pass(listen_fd);
  close(listen_fd);
}
