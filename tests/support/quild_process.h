// The real quild, started in a test's device root, and raw connections to
// its socket that speak whole 536-byte records.
#pragma once

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "proto/message.h"
#include "tests/support/records.h"

class QuildProcess {
 public:
  // Starts build/quild/quild with QUIL_ROOT as set in this process, plus
  // `env` entries ("NAME=value"); stdout and stderr go to a file in `log_dir`.
  explicit QuildProcess(const std::string& log_dir, const std::vector<std::string>& env = {});
  ~QuildProcess();
  QuildProcess(const QuildProcess&) = delete;
  QuildProcess& operator=(const QuildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Waits until the socket accepts connections; false after `ms`.
  bool wait_ready(int ms = 5000) const;
  // Waits for the process to end; its wait status, or -1 after `ms`.
  int wait_exit(int ms = 5000);
  bool running();
  std::string output() const;
  // Kills the daemon and its children, and reaps the daemon.
  void kill_now();
  // The daemon's child processes now (player, started programs, writers).
  std::vector<pid_t> children() const;

 private:
  pid_t pid_ = -1;
  std::string log_;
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
