/*
 * Keeps the daemon's fixed table of client connections, where fd 0 marks a free slot, and sends
 * records to clients without waiting. client_close releases a client's provider discs before
 * closing its socket and clearing the slot. hold_events saves and zeroes the event flag of every
 * connection sharing the given slot's pid tag, and release_events restores those saved flags for
 * that tag.
 */
#include "quild/daemon/clients.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

#include "common/log.h"
#include "quild/daemon/providers.h"

Client clients[MAX_CLIENTS];

namespace {
int32_t held_tag = 0;
bool holding = false;
}  // namespace

void clients_reset() {
  for (Client& c : clients) c = Client();
}

int client_add(int fd) {
  for (int i = 0; i < MAX_CLIENTS; ++i) {
    if (clients[i].fd == 0) {
      clients[i] = Client();
      clients[i].fd = fd;
      return i;
    }
  }
  return -1;
}

bool clients_full() {
  for (const Client& c : clients)
    if (c.fd == 0) return false;
  return true;
}

bool clients_have_pending() {
  for (const Client& c : clients)
    if (c.fd > 0 && c.has_pending) return true;
  return false;
}

int client_slot_of_fd(int fd) {
  for (int i = 0; i < MAX_CLIENTS; ++i)
    if (clients[i].fd == fd && fd > 0) return i;
  return -1;
}

void client_close(int slot) {
  if (slot < 0 || slot >= MAX_CLIENTS || clients[slot].fd <= 0) return;
  int fd = clients[slot].fd;
  providers_release(fd);
  close(fd);
  clients[slot] = Client();
}

bool client_send(int slot, const Message& m) {
  int fd = clients[slot].fd;
  if (fd <= 0) return false;
  ssize_t n;
  do {
    // MSG_DONTWAIT stops a client that does not read from blocking the daemon, and MSG_NOSIGNAL
    // turns a closed peer into an error instead of SIGPIPE.
    n = send(fd, &m, sizeof m, MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof m)) return true;
  // A record that does not fit whole would leave the stream cut in the
  // middle of a record: the client is gone or does not read, so close it.
  LOG(1, "client_send", "Closing client %i: cannot take a record\n", slot);
  client_close(slot);
  return false;
}

void broadcast_status(const Message& m) {
  for (int i = 0; i < MAX_CLIENTS; ++i)
    if (clients[i].fd > 0 && clients[i].events == 1) client_send(i, m);
}

void hold_events(int slot) {
  held_tag = clients[slot].pid_tag;
  holding = true;
  for (Client& c : clients) {
    if (c.fd > 0 && c.pid_tag == held_tag) {
      c.saved_events = c.events;
      c.events = 0;
    }
  }
}

void release_events() {
  // A release without a hold leaves every flag as it is.
  if (!holding) return;
  holding = false;
  for (Client& c : clients)
    if (c.fd > 0 && c.pid_tag == held_tag) c.events = c.saved_events;
}
