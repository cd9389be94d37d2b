// simplayer: stands in for the box's player program. It takes the player's
// command line (FILE START [END]), "plays" for the track's length, reports
// the elapsed position to quild with MSG_SET_TIME once a second, and ends
// on SIGTERM.
//
// The track's length is END - START, else the "length=N" line of the file,
// else 5 seconds. Further lines of the file steer it for tests:
//   ignore_term   keep playing after SIGTERM
//   exit=N        end with status N
//   no_report     do not talk to quild
// Environment:
//   QUIL_SIM_SPEED  how many simulated seconds pass per real second (default 1)
//   QUIL_SIM_LOG    a file (host path) that gets one line per start:
//                   the arguments joined by tabs
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "common/device_root.h"
#include "proto/client.h"

namespace {

struct Track {
  long length = 5;
  bool ignore_term = false;
  bool report = true;
  int exit_code = 0;
};

void log_start(int argc, char** argv) {
  const char* path = getenv("QUIL_SIM_LOG");
  if (!path || !*path) return;
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += '\t';
    line += argv[i];
  }
  line += '\n';
  // One write with O_APPEND, so lines of players that overlap never mix.
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) return;
  ssize_t r = write(fd, line.data(), line.size());
  (void)r;
  close(fd);
}

Track read_track(const char* file, long start, long end) {
  Track t;
  bool have_length = false;
  if (FILE* f = dev_fopen(file, "r")) {
    char line[256];
    while (fgets(line, sizeof line, f)) {
      if (strncmp(line, "length=", 7) == 0) {
        t.length = strtol(line + 7, nullptr, 10) - start;
        have_length = true;
      } else if (strncmp(line, "ignore_term", 11) == 0) {
        t.ignore_term = true;
      } else if (strncmp(line, "exit=", 5) == 0) {
        t.exit_code = static_cast<int>(strtol(line + 5, nullptr, 10));
      } else if (strncmp(line, "no_report", 9) == 0) {
        t.report = false;
      }
    }
    fclose(f);
  }
  if (end > 0) t.length = end - start;
  if (!have_length && end <= 0 && t.length < 0) t.length = 0;
  if (t.length < 0) t.length = 0;
  return t;
}

void sleep_seconds(double s) {
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(s);
  ts.tv_nsec = static_cast<long>((s - static_cast<double>(ts.tv_sec)) * 1e9);
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
    printf("usage: simplayer FILE START [END]\n"
           "Stands in for the player in tests: \"plays\" FILE (length=N, ignore_term, exit=N,\n"
           "no_report lines) and reports the position to quild. Environment: QUIL_SIM_SPEED,\n"
           "QUIL_SIM_LOG, QUIL_ROOT.\n");
    return 0;
  }
  if (argc == 2 && strcmp(argv[1], "--version") == 0) {
    printf("simplayer %s\n", QUIL_VERSION);
    return 0;
  }
  if (argc < 3) {
    fprintf(stderr, "simplayer: %s (simplayer --help)\n", argc < 2 ? "no FILE given" : "no START second given");
    return 2;
  }
  long start = strtol(argv[2], nullptr, 10);
  long end = argc > 3 ? strtol(argv[3], nullptr, 10) : 0;
  Track t = read_track(argv[1], start, end);
  if (t.ignore_term) signal(SIGTERM, SIG_IGN);
  // Logged once the player is set up, so a test that saw the line knows how
  // the player will take a stop.
  log_start(argc, argv);
  const char* speed_text = getenv("QUIL_SIM_SPEED");
  double speed = speed_text ? strtod(speed_text, nullptr) : 1.0;
  if (speed <= 0) speed = 1.0;

  bool report = t.report && quil_open(0) == 1;
  for (long s = 1; s <= t.length; ++s) {
    sleep_seconds(1.0 / speed);
    if (report) quil_set_time(static_cast<int>(start + s));
  }
  if (report) quil_close();
  return t.exit_code;
}
