#include "quild/daemon/providers.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>

#include "common/log.h"
#include "proto/message.h"
#include "quild/daemon/clients.h"
#include "quild/library/library.h"

namespace {

struct ProviderDisc {
  int fd = 0;  // owning socket, 0 = free
  int32_t tracks = 0;
  std::string name;
};

// Slot i is disc number (playlists + 1 + i). Keeping the slots relative to
// the playlist count lets the table follow a library reload.
ProviderDisc slots[MAX_PROVIDER_DISCS];

int32_t first_disc() { return num_discs() + 1; }

// Any disc number of a record: the difference is taken in 64 bits, so a
// number near the ends of int32_t cannot overflow.
int slot_of(int32_t disc) {
  int64_t i = int64_t{disc} - first_disc();
  return (i >= 0 && i < MAX_PROVIDER_DISCS) ? static_cast<int>(i) : -1;
}

char answer[MSG_TEXT_SIZE];

using Deadline = std::chrono::steady_clock::time_point;

// Reads one whole record before the deadline.
bool read_answer(int fd, Message* m, Deadline deadline) {
  size_t got = 0;
  char* p = reinterpret_cast<char*>(m);
  while (got < sizeof *m) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    struct pollfd pfd = {fd, POLLIN, 0};
    int r = poll(&pfd, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    ssize_t n = recv(fd, p + got, sizeof *m - got, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

void providers_reset() {
  for (ProviderDisc& s : slots) s = ProviderDisc();
}

int32_t provider_register(int fd, int32_t disc, int32_t tracks, const char* name) {
  int slot = -1;
  if (disc < 1) {
    for (int i = 0; i < MAX_PROVIDER_DISCS && slot < 0; ++i)
      if (slots[i].fd == 0) slot = i;
  } else {
    slot = slot_of(disc);
    if (slot >= 0 && slots[slot].fd != fd) slot = -1;
  }
  if (slot < 0) return 0;
  slots[slot].fd = fd;
  slots[slot].tracks = tracks;
  slots[slot].name.assign(name, strnlen(name, MSG_TEXT_SIZE - 1));
  return first_disc() + slot;
}

void providers_release(int fd) {
  int out = 0;
  for (int i = 0; i < MAX_PROVIDER_DISCS; ++i) {
    if (slots[i].fd == fd || slots[i].fd == 0) continue;
    if (out != i) slots[out] = std::move(slots[i]);
    ++out;
  }
  for (int i = out; i < MAX_PROVIDER_DISCS; ++i) slots[i] = ProviderDisc();
}

int32_t provider_count() {
  int32_t n = 0;
  while (n < MAX_PROVIDER_DISCS && slots[n].fd > 0) ++n;
  return n;
}

bool is_provider_disc(int32_t disc) {
  int slot = slot_of(disc);
  return slot >= 0 && slots[slot].fd > 0;
}

int32_t provider_tracks(int32_t disc) {
  int slot = slot_of(disc);
  return slot >= 0 ? slots[slot].tracks : 0;
}

const char* provider_name(int32_t disc) {
  int slot = slot_of(disc);
  return slot >= 0 ? slots[slot].name.c_str() : "";
}

const char* provider_query(int32_t msg_id, int32_t disc, int32_t track) {
  int slot = slot_of(disc);
  int fd = slot >= 0 ? slots[slot].fd : 0;
  int owner = client_slot_of_fd(fd);
  snprintf(answer, sizeof answer, "%s", "Error");
  if (owner < 0) return answer;
  Message q;
  memset(&q, 0, sizeof q);
  q.msg_id = msg_id;
  q.status = STATUS_DONE;
  q.param = msg_id == MSG_PROVIDER_GET_TITLE ? 4 : 0;
  q.disc = disc;
  q.track = track;
  Message a;
  if (!client_send(owner, q)) return answer;
  // Only a record of the query's id is the answer. A request that the
  // provider sent before it saw the query (a registration, say) is kept for
  // the main loop; a second one breaks the one-request-at-a-time rule.
  bool answered = false;
  Deadline deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(PROVIDER_TIMEOUT_MS);
  while (!answered) {
    if (!read_answer(fd, &a, deadline)) break;
    if (a.msg_id == msg_id) {
      answered = true;
    } else if (!clients[owner].has_pending) {
      clients[owner].has_pending = true;
      clients[owner].pending = a;
    } else {
      break;
    }
  }
  if (!answered) {
    LOG(1, "provider", "Provider of disc %i did not answer\n", disc);
    client_close(owner);
    return answer;
  }
  a.text[MSG_TEXT_SIZE - 1] = '\0';
  snprintf(answer, sizeof answer, "%s", a.text);
  return answer;
}
