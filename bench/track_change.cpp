// The cost of a track change in quild: from one player's exit to the next
// player's start, against a bare fork + exec + wait of the same program.
//
// quild plays a disc of N tracks whose player ends at once; the time from
// the first track's start event to the last one's, per track, is the cost
// of a whole track change (reap, step, start, event) plus the player's own
// run. The baseline runs the same player N times with fork, execv and
// waitpid, nothing else.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/goal.h"
#include "common/device_root.h"
#include "tests/support/drive.h"
#include "tests/support/quild_process.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

double bare_spawn(const std::string& program, const std::string& file, int n) {
  auto t0 = Clock::now();
  for (int i = 0; i < n; ++i) {
    pid_t pid = fork();
    if (pid == 0) {
      char* argv[] = {const_cast<char*>("/dos/tunr"), const_cast<char*>(file.c_str()),
                      const_cast<char*>("0"), nullptr};
      execv(program.c_str(), argv);
      _exit(127);
    }
    int st;
    waitpid(pid, &st, 0);
  }
  return seconds_since(t0) / n;
}

double quild_track_change(Drive& drive, int n) {
  QuildProcess quild(drive.dir());
  if (!quild.wait_ready()) {
    fprintf(stderr, "quild did not start:\n%s\n", quild.output().c_str());
    exit(1);
  }
  Conn cmd, events;
  cmd.register_pid(1);
  events.register_pid(2);
  events.enable_events();
  cmd.request(make_msg(MSG_PLAY, 1, 1));
  Message m;
  if (!events.read(&m)) exit(1);
  auto t0 = Clock::now();
  for (int i = 1; i < n; ++i) {
    if (!events.read(&m)) {
      fprintf(stderr, "events stopped after %d tracks\n", i);
      exit(1);
    }
  }
  double per_track = seconds_since(t0) / (n - 1);
  cmd.request(make_msg(MSG_STOP));
  cmd.request(make_msg(MSG_QUIT));
  quild.wait_exit();
  return per_track;
}

}  // namespace

int main(int argc, char** argv) {
  int n = argc > 1 ? atoi(argv[1]) : 400;
  Drive drive;
  drive.write_track("/dos/m/t.mp3", 0, "no_report\n");
  std::vector<std::string> lines(static_cast<size_t>(n), "/dos/m/t.mp3");
  drive.write_playlist(1, lines);
  std::string player = drive.path("/dos/tunr");

  // Warm both paths once, then alternate to share the machine's noise.
  bare_spawn(player, "/dos/m/t.mp3", 20);
  double bare = 0, track = 0;
  for (int round = 0; round < 3; ++round) {
    bare += bare_spawn(player, "/dos/m/t.mp3", n);
    track += quild_track_change(drive, n);
  }
  bare /= 3;
  track /= 3;
  printf("%-40s %12s %12s\n", "track change", "time", "ratio");
  printf("%-40s %9.1f us %12s\n", "bare fork+exec+wait of the player", bare * 1e6, "1.00");
  printf("%-40s %9.1f us %12.2f\n", "quild: player exit to next start", track * 1e6, track / bare);
  report_goal("ratio under 2.00 once the player is verified", track / bare < 2.0);
  return 0;
}
