// A quild round trip (MSG_STATUS, MSG_GET_TRACK_TITLE) against a bare
// 536-byte echo over a Unix socket, both measured in this run with client
// and server pinned to one CPU: with 1 client and with 16, while stopped
// and while a disc with short tracks plays; and the slowest request seen
// across track changes.
#include <algorithm>
#include <atomic>
#include <memory>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <string>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench/goal.h"
#include "bench/pin.h"
#include "tests/support/drive.h"
#include "tests/support/quild_process.h"

namespace {

using Clock = std::chrono::steady_clock;
// Each measurement sleeps this long, and the throughput and per-request figures divide by it, so
// it is the nominal run time rather than the measured one: threads finish the exchange in progress
// after the stop flag is set.
constexpr double RUN_SECONDS = 1.0;


// The baseline: a select() loop that sends every record straight back.
pid_t start_echo(const std::string& path) {
  // The listener is bound and listening before the fork, so a client can connect as soon as this
  // returns; a failed bind or listen ends the whole benchmark.
  int ls = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
  // Removes a socket file left at the path, which would make bind fail.
  unlink(path.c_str());
  if (bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(ls, 32) != 0) exit(1);
  pid_t pid = fork();
  // The child serves forever; main ends it with SIGKILL.
  if (pid == 0) {
    std::vector<int> fds;
    for (;;) {
      fd_set rd;
      FD_ZERO(&rd);
      FD_SET(ls, &rd);
      // select needs one more than the highest descriptor in the set, so track the largest.
      int top = ls;
      for (int fd : fds) {
        FD_SET(fd, &rd);
        if (fd > top) top = fd;
      }
      // No timeout; a failed or interrupted select just starts the next round.
      if (select(top + 1, &rd, nullptr, nullptr, nullptr) <= 0) continue;
      // A new connection is added to the list and gets read from the next round on.
      if (FD_ISSET(ls, &rd)) fds.push_back(accept(ls, nullptr, nullptr));
      for (size_t i = 0; i < fds.size(); ++i) {
        if (!FD_ISSET(fds[i], &rd)) continue;
        Message m;
        // Anything but one whole Message in a single recv, including 0 at the peer's close, drops
        // that connection.
        if (recv(fds[i], &m, sizeof m, 0) != static_cast<ssize_t>(sizeof m)) {
          close(fds[i]);
          // Step i back so the element that moves into slot i is still checked this round.
          fds.erase(fds.begin() + static_cast<long>(i--));
          continue;
        }
        // MSG_NOSIGNAL keeps the echo alive if the client has gone, instead of raising SIGPIPE.
        send(fds[i], &m, sizeof m, MSG_NOSIGNAL);
      }
    }
  }
  // The parent closes its copy; the child keeps its own listener.
  close(ls);
  return pid;
}

int connect_to(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) exit(1);
  return fd;
}

// Sends the record whole, then reads until a full record has arrived, writing the reply over *m;
// false on a short send, a close or an error.
bool exchange(int fd, Message* m) {
  if (send(fd, m, sizeof *m, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof *m)) return false;
  size_t got = 0;
  while (got < sizeof *m) {
    ssize_t n = recv(fd, reinterpret_cast<char*>(m) + got, sizeof *m - got, 0);
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

struct Result {
  double per_request_us = 0;  // mean round trip of one client
  double per_second = 0;      // requests per second of all clients
  double p999_ms = 0;         // 99.9th percentile of single requests
  double worst_ms = 0;        // slowest single request
};

// `clients` threads, each on its own connection, ask as fast as they can.
Result measure(const std::string& path, int32_t id, int clients) {
  std::atomic<bool> stop{false};
  std::vector<long> counts(static_cast<size_t>(clients), 0);
  std::vector<std::vector<float>> times(static_cast<size_t>(clients));
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      // Every client thread sits on CPU 0 with the server, so each round trip pays the same
      // context switches as the echo baseline.
      pin_to_one_cpu(0);
      int fd = connect_to(path);
      Message m = make_msg(id, 1, 1);
      std::vector<float>& mine = times[static_cast<size_t>(c)];
      // Reserving up front keeps vector growth out of the timed loop.
      mine.reserve(400000);
      while (!stop) {
        auto t0 = Clock::now();
        if (!exchange(fd, &m)) break;
        mine.push_back(std::chrono::duration<float, std::milli>(Clock::now() - t0).count());
        // The reply overwrote m, so the request id is put back; the other fields keep the reply's
        // values.
        m.msg_id = id;
        ++counts[static_cast<size_t>(c)];
      }
      close(fd);
    });
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(RUN_SECONDS));
  stop = true;
  for (std::thread& t : threads) t.join();
  Result r;
  long total = 0;
  for (long n : counts) total += n;
  std::vector<float> all;
  for (const auto& t : times) all.insert(all.end(), t.begin(), t.end());
  std::sort(all.begin(), all.end());
  if (!all.empty()) {
    r.worst_ms = all.back();
    // With 10000 samples the index is 9990, the 9991st fastest.
    r.p999_ms = all[all.size() * 999 / 1000];
  }
  r.per_second = static_cast<double>(total) / RUN_SECONDS;
  // Clients times seconds over requests: 16 clients, 1 s and 160000 requests give 100 us per
  // request.
  r.per_request_us = RUN_SECONDS * 1e6 * clients / static_cast<double>(total);
  return r;
}

// The ratio column divides this row's per-request time by the given baseline.
void row(const char* what, const Result& r, double baseline_us) {
  printf("%-46s %9.2f us %8.2fx %11.0f/s %9.3f ms %9.2f ms\n", what, r.per_request_us,
         r.per_request_us / baseline_us, r.per_second, r.p999_ms, r.worst_ms);
}

}  // namespace

int main() {
  // Pinned before forking, so the echo child inherits CPU 0; echo and quild are also pinned by pid
  // below.
  pin_to_one_cpu(0);
  Drive drive;
  std::vector<std::string> tracks;
  for (int t = 1; t <= 50; ++t) {
    std::string f = "/dos/m/t" + std::to_string(t) + ".mp3";
    drive.write_track(f, 1, "no_report\n");
    tracks.push_back(f);
  }
  drive.write_playlist(1, tracks, "playlist_title=Bench\n");

  std::string echo_path = drive.dir() + "/echo.sock";
  pid_t echo = start_echo(echo_path);
  pin_to_one_cpu(echo);
  // Short tracks: about 20 track changes a second.
  QuildProcess quild(drive.dir(), {"QUIL_SIM_SPEED=20"});
  if (!quild.wait_ready()) return 1;
  pin_to_one_cpu(quild.pid());
  std::string sock = drive.path("/tmp/quilsock");

  Result echo1 = measure(echo_path, MSG_STATUS, 1);
  Result echo16 = measure(echo_path, MSG_STATUS, 16);
  // One-client rows are compared with the one-client echo, sixteen-client rows with the
  // sixteen-client echo.
  double base = echo1.per_request_us;

  printf("%-46s %12s %9s %13s %12s %12s\n", "round trip (pinned to CPU 0)", "time", "ratio", "throughput",
         "p99.9", "worst");
  row("bare echo, 1 client", echo1, base);
  row("bare echo, 16 clients", echo16, echo16.per_request_us);
  row("quild MSG_STATUS, stopped, 1 client", measure(sock, MSG_STATUS, 1), base);
  row("quild MSG_GET_TRACK_TITLE, stopped, 1 client", measure(sock, MSG_GET_TRACK_TITLE, 1), base);
  row("quild MSG_STATUS, stopped, 16 clients", measure(sock, MSG_STATUS, 16), echo16.per_request_us);

  // The starting connection leaves again, so all 16 clients get a slot.
  std::unique_ptr<Conn> cmd(new Conn);
  cmd->request(make_msg(MSG_PLAY, 1, 1));
  // Destroying the Conn closes its connection before the measurements start.
  cmd.reset();
  Result playing = measure(sock, MSG_STATUS, 1);
  row("quild MSG_STATUS, playing, 1 client", playing, base);
  Result title = measure(sock, MSG_GET_TRACK_TITLE, 1);
  row("quild MSG_GET_TRACK_TITLE, playing, 1 client", title, base);
  Result busy = measure(sock, MSG_STATUS, 16);
  row("quild MSG_STATUS, playing, 16 clients", busy, echo16.per_request_us);
  // A fresh connection reads how far the disc got, then stops playback before the goals are
  // checked.
  cmd.reset(new Conn);
  Message st = cmd->request(make_msg(MSG_STATUS));
  cmd->request(make_msg(MSG_STOP));
  printf("(16-client rows: ratio to the 16-client echo; the disc had reached track %d)\n", st.track);
  // The slower of the two one-client playing rows must meet the goal.
  report_goal("playing within 1.3x the bare echo",
              std::max(playing.per_request_us, title.per_request_us) <= 1.3 * base);
  report_goal(">= 150000 requests/s with 16 clients while playing", busy.per_second >= 150000);
  report_goal("worst request under 10 ms while playing",
              std::max({playing.worst_ms, title.worst_ms, busy.worst_ms}) < 10);
  cmd->request(make_msg(MSG_QUIT));
  quild.wait_exit();
  // The echo child never exits by itself, so it is killed and then reaped.
  kill(echo, SIGKILL);
  waitpid(echo, nullptr, 0);
  return 0;
}
