// The real quild, started in a test's device root, and raw connections to
// its socket that speak whole 536-byte records.
#pragma once

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "proto/message.h"
#include "tests/support/daemon_process.h"
#include "tests/support/records.h"

class QuildProcess : public DaemonProcess {
 public:
  // Starts build/quild/quild with QUIL_ROOT as set in this process, plus
  // `env` entries ("NAME=value"); stdout and stderr go to quild.out in
  // `log_dir`.
  explicit QuildProcess(const std::string& log_dir, const std::vector<std::string>& env = {})
      : DaemonProcess("quild/quild", {}, log_dir + "/quild.out", env) {}

  // Waits until the socket accepts connections; false after `ms`.
  bool wait_ready(int ms = 5000) const;
};

class Conn {
 public:
  Conn();  // connects to the device root's /tmp/quilsock
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;
  Conn(Conn&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Sends a record and reads the reply (a record of another id than the
  // request, such as an event, is not skipped).
  Message request(const Message& m);
  bool send_bytes(const void* p, size_t n);
  // Reads one whole record within `ms`; false on time-out or end of stream.
  bool read(Message* m, int ms = 3000);
  // True when the daemon closed this connection within `ms`.
  bool closed_by_peer(int ms = 3000);
  void close_now();

  // Registration helpers.
  void register_pid(int32_t tag);
  void enable_events();

 private:
  int fd_ = -1;
};

// Polls `pred` every 10 ms until it holds or `ms` pass.
template <typename Pred>
bool eventually(Pred pred, int ms = 5000);

#include <chrono>
#include <thread>
template <typename Pred>
bool eventually(Pred pred, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pred();
}
