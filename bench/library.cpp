// quild over synthetic libraries of 1,000, 20,000 and 100,000 tracks: time
// from start to the first answer, resident memory after start and after
// every track's artist has been asked in the artist view, and the time of
// the first artist-view query and of the later ones.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/goal.h"
#include "tests/support/drive.h"
#include "tests/support/quild_process.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// A field of /proc/PID/status in KiB.
long status_kib(pid_t pid, const char* field) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (f >> key) {
    if (key == field) {
      long v = 0;
      f >> v;
      return v;
    }
    std::string rest;
    std::getline(f, rest);
  }
  return -1;
}

struct Figures {
  double start_ms, first_query_ms, later_median_us, later_p99_us, worst_later_us;
  long rss_start, rss_after, anon_start, anon_after;
};

Figures run(int tracks, int playlists) {
  Drive drive;
  std::string cmd = binary_dir() + "/tools/quillib/quillib synth --tracks " + std::to_string(tracks) +
                    " --playlists " + std::to_string(playlists) + " --out " + drive.path("/dos") +
                    " >/dev/null";
  if (system(cmd.c_str()) != 0) exit(1);
  Figures f{};
  auto t0 = Clock::now();
  QuildProcess quild(drive.dir());
  Message r;
  for (;;) {
    Conn c;
    if (c.ok()) {
      r = c.request(make_msg(MSG_GET_NUM_DISCS));
      if (r.status == STATUS_DONE) break;
    }
    usleep(200);
    if (ms_since(t0) > 10000) exit(1);
  }
  f.start_ms = ms_since(t0);
  usleep(100000);
  f.rss_start = status_kib(quild.pid(), "VmRSS:");
  f.anon_start = status_kib(quild.pid(), "RssAnon:");

  Conn c;
  c.request(make_msg(MSG_BROWSE_ARTISTS));
  auto q0 = Clock::now();
  c.request(make_msg(MSG_GET_TRACK_ARTIST, 1, 1));
  f.first_query_ms = ms_since(q0);
  int32_t artists = c.request(make_msg(MSG_GET_NUM_DISCS)).disc;
  for (int32_t a = 1; a <= artists; ++a) {
    int32_t n = c.request(make_msg(MSG_GET_NUM_TRACKS, a)).track;
    for (int32_t e = 1; e <= n; ++e) c.request(make_msg(MSG_GET_TRACK_ARTIST, a, e));
  }
  // A second pass: every category is loaded now.
  std::vector<double> later;
  for (int32_t a = 1; a <= artists; a += 3) {
    for (int32_t e = 1; e <= 3; ++e) {
      auto t = Clock::now();
      c.request(make_msg(MSG_GET_TRACK_ARTIST, a, e));
      later.push_back(ms_since(t) * 1000);
    }
  }
  std::sort(later.begin(), later.end());
  f.later_median_us = later[later.size() / 2];
  f.later_p99_us = later[later.size() * 99 / 100];
  f.worst_later_us = later.back();
  f.rss_after = status_kib(quild.pid(), "VmRSS:");
  f.anon_after = status_kib(quild.pid(), "RssAnon:");
  c.request(make_msg(MSG_QUIT));
  quild.wait_exit();
  return f;
}

}  // namespace

int main() {
  struct Size {
    int tracks, playlists;
  } sizes[] = {{1000, 20}, {20000, 400}, {100000, 2000}};
  printf("%8s %10s %12s %12s %14s %11s %11s %11s %11s\n", "tracks", "start ms", "RSS start", "anon start",
         "+anon/track", "first q ms", "median us", "p99 us", "worst us");
  Figures f{};
  for (const Size& s : sizes) {
    f = run(s.tracks, s.playlists);
    printf("%8d %10.1f %9ld KiB %9ld KiB %10.3f KiB %11.2f %11.1f %11.1f %11.1f\n", s.tracks, f.start_ms,
           f.rss_start, f.anon_start, static_cast<double>(f.anon_after - f.anon_start) / s.tracks,
           f.first_query_ms, f.later_median_us, f.later_p99_us, f.worst_later_us);
  }
  // The goals hold at 100,000 tracks, the last size.
  const double tracks = sizes[2].tracks;
  report_goal("start under 50 ms at 100,000 tracks", f.start_ms < 50);
  report_goal("under 5 MiB resident after start", f.rss_start < 5 * 1024);
  report_goal("under 0.2 KiB per track more after every artist was asked",
              static_cast<double>(f.anon_after - f.anon_start) / tracks < 0.2);
  report_goal("later queries within 0.1 ms, 99th percentile (a socket round trip of about 5 us included)",
              f.later_p99_us < 100);
  return 0;
}
