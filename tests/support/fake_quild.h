// A stand-in for quild in tests of its clients: serves /tmp/quilsock of the
// current device root from a thread of its own, reads whole records and
// answers each by the handler set for its id. Without a handler a record is
// sent back with status 100, as quild does for most requests.
//
// Registrations are tracked per connection like quild's client table
// (MSG_REGISTER_PID, MSG_SET_EVENTS, MSG_REGISTER_KEY, MSG_REGISTER_DISC), so
// a test can push events, relayed records and provider queries to the
// connections that asked for them. Provider answers (ids 19 and 57) are
// recorded and not replied to.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "proto/message.h"

class FakeQuild {
 public:
  // What happens after a handler has edited the record.
  enum class Reply {
    send,             // the edited record goes back
    none,             // nothing goes back
    close,            // the connection is closed without a reply
    half_then_close,  // part of the edited record goes back, then the close
  };
  using Handler = std::function<Reply(Message& m)>;

  struct Client {
    int fd;
    int32_t events;
    int32_t pid_tag;
    int32_t key;
    bool provider;
  };

  // Binds and listens before it returns (throws when it cannot).
  FakeQuild();
  ~FakeQuild();
  FakeQuild(const FakeQuild&) = delete;
  FakeQuild& operator=(const FakeQuild&) = delete;

  // Sets the handler of one id. Handlers run on the server thread and must
  // not call back into this object.
  void on(int32_t msg_id, Handler handler);
  // Shorthand: requests of this id are answered with this status and these
  // fields edited by `edit` (may be empty).
  void answer(int32_t msg_id, int32_t status, std::function<void(Message&)> edit = {});

  // Every record received so far, in order of arrival.
  std::vector<Message> requests() const;
  // The received records of one id.
  std::vector<Message> requests(int32_t msg_id) const;
  // Forgets the records received so far (a fuzz target's next input).
  void forget_requests();
  // The open connections.
  std::vector<Client> clients() const;

  // Sends a record to the matching open connections; how many got it.
  int send_events(const Message& m);
  int send_to_key(int32_t key, const Message& m);
  int send_to_providers(const Message& m);
  // Closes every open connection, as a daemon that goes away.
  void drop_clients();

 private:
  void serve();
  void handle(size_t index);
  void drop(size_t index);
  int send_where(const Message& m, const std::function<bool(const Client&)>& which);

  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  mutable std::mutex mu_;
  std::vector<Client> clients_;
  std::vector<Message> received_;
  std::map<int32_t, Handler> handlers_;
  std::thread thread_;
};
