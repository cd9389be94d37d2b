// The player, quilplay, in three figures, each against a baseline measured
// in the same run:
//   decode  CPU time to decode a three-minute 128 kb/s MP3 to the null
//           output, as a speed relative to mpg123 decoding the same file to
//           nothing (goal: at least 0.90);
//   cpu     CPU time while it plays an MP3 in real time, as a share of one
//           core (goal: under 2%), beside the share mpg123 would need;
//   gap     the silence between two tracks of a disc played by the real
//           quild to the WAV output in real time: from one player's last
//           sample heard to the next player's first sample (goal: under
//           20 ms), beside the same players started back to back without
//           quild.
// Usage: bench_player [decode|cpu|gap]... [--cpu-seconds N] [--tracks N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/goal.h"
#include "tests/support/audio.h"
#include "tests/support/drive.h"
#include "tests/support/quild_process.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Usage {
  int status = -1;
  double cpu = 0;   // user + system seconds
  double wall = 0;  // seconds
};

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

// Runs a program to its end with extra environment entries; its CPU time.
Usage run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
  Usage u;
  auto t0 = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    for (const std::string& e : env) putenv(strdup(e.c_str()));
    std::vector<char*> p;
    for (const std::string& a : argv) p.push_back(const_cast<char*>(a.c_str()));
    p.push_back(nullptr);
    execvp(p[0], p.data());
    _exit(127);
  }
  int st = 0;
  rusage ru;
  memset(&ru, 0, sizeof ru);
  wait4(pid, &st, 0, &ru);
  u.wall = std::chrono::duration<double>(Clock::now() - t0).count();
  u.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  u.cpu = seconds(ru.ru_utime) + seconds(ru.ru_stime);
  if (u.status != 0) {
    fprintf(stderr, "%s ended with status %d\n", argv[0].c_str(), u.status);
    exit(1);
  }
  return u;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

std::string player() { return binary_dir() + "/tools/quilplay/quilplay"; }

// A three-minute stereo MP3 at 128 kb/s with music-like content: pink
// noise on the left, a sweep on the right.
void make_mp3(const std::string& path, double secs) {
  char len[32];
  snprintf(len, sizeof len, "%.0f", secs);
  run_sox("-n -r 44100 -c 2 -b 16 -C 128 '" + path + "' synth " + len +
          " pinknoise sine 110-3520 vol 0.5");
}

void decode(Drive& drive) {
  std::string mp3 = drive.path("/dos/music/three-minutes.mp3");
  make_mp3(mp3, 180);
  std::vector<double> ours, theirs;
  for (int round = 0; round < 7; ++round) {
    ours.push_back(run({player(), "-o", "null", "/dos/music/three-minutes.mp3", "0"}).cpu);
    theirs.push_back(run({"mpg123", "-q", "-t", mp3}).cpu);
  }
  double q = median(ours), m = median(theirs);
  printf("%-52s %10s %10s\n", "decode a 3-minute 128 kb/s MP3 (median of 7)", "CPU", "speed");
  printf("%-52s %8.0f ms %10s\n", "mpg123 -t (to nothing)", m * 1e3, "1.00");
  printf("%-52s %8.0f ms %10.2f\n", "quilplay -o null", q * 1e3, m / q);
  report_goal("speed at least 0.90", m / q >= 0.9);
  printf("\n");
}

void cpu(Drive& drive, int secs) {
  std::string mp3 = drive.path("/dos/music/realtime.mp3");
  make_mp3(mp3, secs);
  // The share of a core that mpg123 needs to decode it in real time.
  std::vector<double> theirs;
  for (int round = 0; round < 5; ++round) theirs.push_back(run({"mpg123", "-q", "-t", mp3}).cpu);
  Usage u = run({player(), "-o", "null", "--realtime", "/dos/music/realtime.mp3", "0"});
  double ours = u.cpu / u.wall, base = median(theirs) / secs;
  printf("%-52s %10s %10s\n", ("play a " + std::to_string(secs) + " s 128 kb/s MP3 in real time").c_str(),
         "core", "ratio");
  printf("%-52s %9.2f%% %10s\n", "mpg123 -t, decode time over the music's length", base * 100, "1.00");
  printf("%-52s %9.2f%% %10.2f\n", "quilplay --realtime, CPU time over wall time", ours * 100, ours / base);
  report_goal("under 2% of one core", ours < 0.02);
  printf("\n");
}

// Gaps between players from a trace: the next player's first sample
// after the previous one's end, in milliseconds.
std::vector<double> gaps(const std::string& trace) {
  std::map<int, std::pair<long long, long long>> players;  // pid: first, end
  FILE* f = fopen(trace.c_str(), "r");
  if (!f) return {};
  int pid;
  char event[16];
  long long ns;
  while (fscanf(f, "%d %15s %lld", &pid, event, &ns) == 3) {
    if (strcmp(event, "first") == 0) players[pid].first = ns;
    if (strcmp(event, "end") == 0) players[pid].second = ns;
  }
  fclose(f);
  std::vector<std::pair<long long, long long>> order;
  for (const auto& p : players) order.push_back(p.second);
  std::sort(order.begin(), order.end());
  std::vector<double> out;
  for (size_t i = 1; i < order.size(); ++i) out.push_back((order[i].first - order[i - 1].second) / 1e6);
  return out;
}

void gap(Drive& drive, int tracks) {
  drive.install_player("/dos/tunr", player());
  std::vector<std::string> lines;
  make_mp3(drive.path("/dos/music/g.mp3"), 1);
  for (int i = 0; i < tracks; ++i) {
    std::string name = "/dos/music/g" + std::to_string(i) + ".mp3";
    drive.write(name, drive.read("/dos/music/g.mp3"));
    lines.push_back(name);
  }
  drive.write_playlist(1, lines);
  std::string wav = drive.dir() + "/gap.wav";
  std::vector<std::string> env = {"QUILPLAY_OUTPUT=wav:" + wav, "QUILPLAY_REALTIME=1"};

  // The same players started back to back by this program.
  std::string bare_trace = drive.dir() + "/bare.trace";
  std::vector<std::string> bare_env = env;
  bare_env.push_back("QUILPLAY_TRACE=" + bare_trace);
  for (const std::string& l : lines) run({player(), l, "0"}, bare_env);

  std::string trace = drive.dir() + "/quild.trace";
  std::vector<std::string> quild_env = env;
  quild_env.push_back("QUILPLAY_TRACE=" + trace);
  QuildProcess quild(drive.dir(), quild_env);
  if (!quild.wait_ready()) {
    fprintf(stderr, "quild did not start:\n%s\n", quild.output().c_str());
    exit(1);
  }
  Conn cmd, events;
  cmd.register_pid(1);
  events.register_pid(2);
  events.enable_events();
  cmd.request(make_msg(MSG_STOP_AT_DISC_END));
  cmd.request(make_msg(MSG_PLAY, 1, 1));
  Message m;
  for (int n = 0; n <= tracks + 2 && events.read(&m, 10000); ++n)
    if (m.param == PLAYSTATE_STOPPED) break;
  cmd.request(make_msg(MSG_QUIT));
  quild.wait_exit();

  std::vector<double> bare = gaps(bare_trace), disc = gaps(trace);
  if (disc.size() + 1 != static_cast<size_t>(tracks) || bare.size() + 1 != static_cast<size_t>(tracks)) {
    fprintf(stderr, "expected %d players, traced %zu and %zu\n", tracks, disc.size() + 1, bare.size() + 1);
    exit(1);
  }
  double b = median(bare), q = median(disc);
  printf("%-52s %10s %10s %10s\n", ("silence between tracks (" + std::to_string(tracks - 1) + " gaps, WAV in real time)").c_str(),
         "median", "worst", "ratio");
  printf("%-52s %7.2f ms %7.2f ms %10s\n", "players started back to back, no quild", b,
         *std::max_element(bare.begin(), bare.end()), "1.00");
  printf("%-52s %7.2f ms %7.2f ms %10.2f\n", "quild: player end to next player's first sample", q,
         *std::max_element(disc.begin(), disc.end()), q / b);
  report_goal("silence between tracks under 20 ms (median)", q < 20);
  printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> parts;
  int cpu_seconds = 30, tracks = 12;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--cpu-seconds" && i + 1 < argc) {
      cpu_seconds = atoi(argv[++i]);
    } else if (a == "--tracks" && i + 1 < argc) {
      tracks = atoi(argv[++i]);
    } else {
      parts.push_back(a);
    }
  }
  if (parts.empty()) parts = {"decode", "cpu", "gap"};
  if (cpu_seconds < 1) cpu_seconds = 1;
  if (tracks < 2) tracks = 2;
  Drive drive;
  make_dirs(drive.path("/dos/music"));
  for (const std::string& p : parts) {
    if (p == "decode") decode(drive);
    else if (p == "cpu") cpu(drive, cpu_seconds);
    else if (p == "gap") gap(drive, tracks);
    else {
      fprintf(stderr, "usage: bench_player [decode|cpu|gap]... [--cpu-seconds N] [--tracks N]\n");
      return 2;
    }
  }
  return 0;
}
