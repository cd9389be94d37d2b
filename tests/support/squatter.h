// A server of another user on the daemons' socket: a child process that
// drops to the user "nobody", binds /tmp/quilsock of the device root first,
// answers every 536-byte record with a copy of itself (status 0) and notes
// how many bytes it received. Needs the tests to run as root;
// unavailable() says why not otherwise.
#pragma once

#include <string>
#include <sys/types.h>

class SocketSquatter {
 public:
  // Empty when a squatter can run here, else the reason it cannot.
  static std::string unavailable();

  // Starts the squatter on the device root `root_dir` and waits until it
  // listens. The root and its tmp/ become reachable and writable for it.
  explicit SocketSquatter(const std::string& root_dir);
  ~SocketSquatter();
  SocketSquatter(const SocketSquatter&) = delete;
  SocketSquatter& operator=(const SocketSquatter&) = delete;

  bool listening() const { return listening_; }
  uid_t uid() const { return uid_; }
  // How many bytes clients sent it so far.
  long bytes_received() const;

 private:
  pid_t pid_ = -1;
  uid_t uid_ = 0;
  bool listening_ = false;
  std::string count_file_;
};
