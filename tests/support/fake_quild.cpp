/*
 * Serves the daemon's socket protocol in-process. The constructor binds and listens at the device
 * root's QUIL_SOCKET path, then starts a thread that polls a wake pipe, the listener and every
 * client. Each fixed-size Message read from a client is recorded, updates that connection's
 * registrations, and is answered according to the handler for its id. Test threads read the
 * records and push messages to matching clients under the same mutex. The destructor wakes the
 * thread through the pipe and joins it before closing any descriptor.
 */
#include "tests/support/fake_quild.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "common/device_root.h"

namespace {

// Reads exactly one Message, looping over short reads. It returns false on end of stream or error,
// so a record cut off by a close counts as a failure.
bool read_whole(int fd, Message* m) {
  char* p = reinterpret_cast<char*>(m);
  size_t got = 0;
  while (got < sizeof *m) {
    ssize_t n = recv(fd, p + got, sizeof *m - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

// MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that would
// end the test process.
bool send_bytes(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

FakeQuild::FakeQuild() {
  sockaddr_un addr;
  memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (!dev_path_buf(QUIL_SOCKET, addr.sun_path, sizeof addr.sun_path))
    throw std::runtime_error("socket path too long");
  // Removes a socket file left by an earlier instance, since bind fails on an existing path.
  unlink(addr.sun_path);
  listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listen_fd_, 16) != 0 || pipe(wake_) != 0) {
    if (listen_fd_ >= 0) close(listen_fd_);
    throw std::runtime_error(std::string("fake quild: ") + strerror(errno));
  }
  thread_ = std::thread([this] { serve(); });
}

FakeQuild::~FakeQuild() {
  char c = 'q';
  // Any byte on the pipe makes serve() return, and the thread must be joined before the
  // descriptors it polls are closed.
  ssize_t n = write(wake_[1], &c, 1);
  (void)n;
  thread_.join();
  for (const Client& c : clients_) close(c.fd);
  close(listen_fd_);
  close(wake_[0]);
  close(wake_[1]);
  unlink(dev_path(QUIL_SOCKET).c_str());
}

void FakeQuild::on(int32_t msg_id, Handler handler) {
  std::lock_guard<std::mutex> lock(mu_);
  handlers_[msg_id] = std::move(handler);
}

void FakeQuild::answer(int32_t msg_id, int32_t status, std::function<void(Message&)> edit) {
  // `status` and `edit` are captured by value, so the handler stays valid after this call returns.
  on(msg_id, [status, edit](Message& m) {
    m.status = status;
    if (edit) edit(m);
    return Reply::send;
  });
}

std::vector<Message> FakeQuild::requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return received_;
}

void FakeQuild::forget_requests() {
  std::lock_guard<std::mutex> lock(mu_);
  received_.clear();
}

// Filters a copy taken under the lock, so records arriving meanwhile do not disturb the loop.
std::vector<Message> FakeQuild::requests(int32_t msg_id) const {
  std::vector<Message> out;
  for (const Message& m : requests())
    if (m.msg_id == msg_id) out.push_back(m);
  return out;
}

std::vector<FakeQuild::Client> FakeQuild::clients() const {
  std::lock_guard<std::mutex> lock(mu_);
  return clients_;
}

// Sends while holding the lock, so the server thread cannot drop a client mid-loop; a failed send
// is simply not counted.
int FakeQuild::send_where(const Message& m, const std::function<bool(const Client&)>& which) {
  std::lock_guard<std::mutex> lock(mu_);
  int sent = 0;
  for (const Client& c : clients_)
    if (which(c) && send_bytes(c.fd, &m, sizeof m)) ++sent;
  return sent;
}

int FakeQuild::send_events(const Message& m) {
  return send_where(m, [](const Client& c) { return c.events == 1; });
}

int FakeQuild::send_to_key(int32_t key, const Message& m) {
  return send_where(m, [key](const Client& c) { return c.key == key; });
}

int FakeQuild::send_to_providers(const Message& m) {
  return send_where(m, [](const Client& c) { return c.provider; });
}

void FakeQuild::drop_clients() {
  std::lock_guard<std::mutex> lock(mu_);
  // Shut down rather than close: the server thread may be polling these
  // descriptors; it sees the end of the stream and drops them itself.
  for (const Client& c : clients_) shutdown(c.fd, SHUT_RDWR);
}

void FakeQuild::serve() {
  for (;;) {
    // The poll set is rebuilt every turn: entry 0 is the wake pipe, entry 1 the listener, and
    // entry i+2 is clients_[i].
    std::vector<pollfd> fds = {{wake_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
    {
      std::lock_guard<std::mutex> lock(mu_);
      for (const Client& c : clients_) fds.push_back({c.fd, POLLIN, 0});
    }
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // A readable wake pipe means shutdown.
    if (fds[0].revents) return;
    if (fds[1].revents & POLLIN) {
      int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        std::lock_guard<std::mutex> lock(mu_);
        // A new client starts with no registrations. It is appended, so the earlier indexes still
        // match this turn's poll set, and it is polled from the next turn.
        clients_.push_back({fd, 0, 0, 0, false});
      }
    }
    // Only this thread removes clients, so the indexes of the poll set
    // stay valid; go backwards so that a drop does not shift the rest.
    for (size_t i = fds.size(); i-- > 2;)
      if (fds[i].revents) handle(i - 2);
  }
}

void FakeQuild::drop(size_t index) {
  close(clients_[index].fd);
  clients_.erase(clients_.begin() + static_cast<long>(index));
}

void FakeQuild::handle(size_t index) {
  std::lock_guard<std::mutex> lock(mu_);
  Client& c = clients_[index];
  Message m;
  // A short read or a closed connection drops the client without a reply.
  if (!read_whole(c.fd, &m)) {
    drop(index);
    return;
  }
  received_.push_back(m);
  switch (m.msg_id) {
    case MSG_REGISTER_PID: c.pid_tag = m.param; break;
    case MSG_SET_EVENTS: c.events = m.param; break;
    case MSG_REGISTER_KEY: c.key = m.param; break;
    case MSG_REGISTER_DISC: c.provider = true; break;
    // Provider answers are recorded but get neither a handler nor a reply.
    case MSG_PROVIDER_GET_TITLE:
    case MSG_PROVIDER_GET_FILE: return;
    default: break;
  }
  Reply reply = Reply::send;
  // Handlers run with mu_ held, which is why they must not call back into this object.
  auto h = handlers_.find(m.msg_id);
  if (h != handlers_.end())
    reply = h->second(m);
  else
    m.status = STATUS_DONE;
  switch (reply) {
    case Reply::send:
      if (!send_bytes(c.fd, &m, sizeof m)) drop(index);
      break;
    case Reply::none: break;
    case Reply::half_then_close:
      // Only the first half of the record's bytes go out, so the client sees a truncated reply
      // followed by end of stream.
      send_bytes(c.fd, &m, sizeof m / 2);
      drop(index);
      break;
    case Reply::close: drop(index); break;
  }
}
