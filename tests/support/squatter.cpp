/*
 * Runs a forked child as "nobody" that binds the device root's socket before a daemon can, echoes
 * every full record with its status cleared, and writes the running byte total to a file. The
 * constructor prepares the folders, forks and polls for the socket. bytes_received reads that file
 * from the parent. The destructor kills and reaps the child.
 */
#include "tests/support/squatter.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/temp_root.h"

namespace {

constexpr size_t RECORD = 536;

// The child: serves clients one after the other, for ever.
[[noreturn]] void serve(const std::string& socket_path, const std::string& count_file, uid_t uid,
                        gid_t gid) {
  // Groups and group id go before the user id, because once the user is nobody it can no longer
  // change them.
  if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0)
    _exit(2);
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_path.c_str());
  // Exit code 3 tells a socket failure apart from the failed drop (2); either way the parent sees
  // no socket and listening_ stays false.
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0)
    _exit(3);
  long total = 0;
  for (;;) {
    int c = accept(fd, nullptr, nullptr);
    if (c < 0) continue;
    char rec[RECORD];
    size_t got = 0;
    for (;;) {
      ssize_t n = recv(c, rec + got, sizeof rec - got, 0);
      if (n <= 0) break;
      total += n;
      // The total counts every client since start and is rewritten after each read, so a partial
      // record is counted too.
      FILE* f = fopen(count_file.c_str(), "w");
      if (f) {
        fprintf(f, "%ld\n", total);
        fclose(f);
      }
      got += static_cast<size_t>(n);
      // Only a complete record is answered; the same buffer is then reused from the start for the
      // next one.
      if (got == sizeof rec) {
        memset(rec + 4, 0, 4);  // status 0: no daemon answers so
        if (send(c, rec, sizeof rec, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof rec)) break;
        got = 0;
      }
    }
    close(c);
  }
}

}  // namespace

std::string SocketSquatter::unavailable() {
  if (geteuid() != 0) return "the squatter needs root to run as another user";
  if (!getpwnam("nobody")) return "no user nobody";
  return "";
}

SocketSquatter::SocketSquatter(const std::string& root_dir) {
  const passwd* pw = getpwnam("nobody");
  // Without root or the user nobody nothing is forked; pid_ stays -1 and listening_ stays false.
  if (!pw || geteuid() != 0) return;
  uid_ = pw->pw_uid;
  gid_t gid = pw->pw_gid;
  std::string tmp = root_dir + "/tmp";
  count_file_ = tmp + "/squatter.count";
  // nobody must be able to traverse the root and create the socket in tmp/, which gets the sticky
  // bit.
  chmod(root_dir.c_str(), 0755);
  chmod(tmp.c_str(), 01777);
  std::string socket_path = tmp + "/quilsock";
  // A leftover socket file would make bind fail.
  unlink(socket_path.c_str());
  pid_ = fork();
  if (pid_ == 0) serve(socket_path, count_file_, uid_, gid);
  // Up to 300 checks 10 ms apart, about three seconds.
  for (int i = 0; i < 300 && !listening_; ++i) {
    struct stat st;
    listening_ = stat(socket_path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
    if (!listening_) usleep(10000);
  }
}

SocketSquatter::~SocketSquatter() {
  if (pid_ > 0) {
    // The child serves for ever, so it has to be killed; waitpid reaps it.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

long SocketSquatter::bytes_received() const {
  FILE* f = fopen(count_file_.c_str(), "r");
  // Before any client sent bytes the file does not exist yet, so 0.
  if (!f) return 0;
  long n = 0;
  if (fscanf(f, "%ld", &n) != 1) n = 0;
  fclose(f);
  return n;
}
