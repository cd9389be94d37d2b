// quilplay: the player program that quild starts for every track, prompt
// and spoken name, with the command line FILE START [END] (seconds).
//
// It decodes the file, plays it from START up to END (or its end) to the
// chosen output, reports the position to quild with MSG_SET_TIME once a
// second, and ends when the part has been heard. SIGTERM ends it at once.
// A file that cannot be read or decoded ends it at once with a line on
// standard error, so quild moves on to the next track. Every format plays
// at its level, clipped to full scale; a chained Ogg file plays stream
// after stream.
//
// Exit status: 0 played (or stopped), 1 the file cannot be read or decoded,
// 2 a wrong command line, 3 the output failed.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "proto/client.h"
#include "tools/quilplay/config.h"
#include "tools/quilplay/decoder.h"
#include "tools/quilplay/sink.h"

namespace {

constexpr int EXIT_FILE = 1;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_OUTPUT = 3;

// Frames decoded and handed to the output at a time: a tenth of a second
// at CD rate, few wake-ups and a quick answer to the clock.
constexpr int64_t BLOCK_FRAMES = 4096;
// The longest pause after playing that TUNR_SLEEP can ask for.
constexpr int64_t MAX_SLEEP_US = 3600LL * 1000000;

// A stop by quild (SIGTERM) or by hand (SIGINT) ends the process here and
// now: quild waits for its player without answering anything meanwhile, so
// the player must not wait for anything either, not even for quild's reply
// to a position report. The WAV output keeps its file complete at every
// write; a sound card is stopped so it does not play out its buffer.
void on_stop(int) {
  sink_stop_now();
  _exit(0);
}

void install_signals() {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_stop;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  // Blocked signals survive exec: a stop must get through whatever the
  // parent had blocked.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

int64_t now_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// QUILPLAY_TRACE: one line per event, "PID EVENT NANOSECONDS" on the
// monotonic clock, appended in one write so players that overlap never mix.
void trace(const PlayerConfig& c, const char* event) {
  if (c.trace.empty()) return;
  char line[96];
  int n = snprintf(line, sizeof line, "%d %s %lld\n", static_cast<int>(getpid()), event,
                   static_cast<long long>(now_ns()));
  int fd = open(c.trace.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ssize_t r = write(fd, line, static_cast<size_t>(n));
  (void)r;
  close(fd);
}

// The position reports to quild. The connection is opened at the first
// report, once the sound has started; without quild (a player run by hand)
// nothing is reported.
class Reporter {
 public:
  explicit Reporter(int32_t start) : last_(start) {}
  // Reports the second `second` of the file once it has been reached.
  void at(int64_t second) {
    if (second <= last_ || state_ < 0) return;
    last_ = second > INT32_MAX ? INT32_MAX : static_cast<int32_t>(second);
    if (state_ == 0) state_ = quil_open(0) == 1 ? 1 : -1;
    if (state_ > 0 && quil_set_time(last_) < 0) state_ = -1;
  }
  ~Reporter() {
    if (state_ > 0) quil_close();
  }

 private:
  int32_t last_;
  int state_ = 0;  // 0 not yet connected, 1 connected, -1 no quild
};

void swap_first_two(int16_t* data, int64_t frames, int channels) {
  for (int64_t f = 0; f < frames; ++f) {
    int16_t* p = data + f * channels;
    int16_t t = p[0];
    p[0] = p[1];
    p[1] = t;
  }
}

void pause_us(int64_t us) {
  if (us > MAX_SLEEP_US) us = MAX_SLEEP_US;
  timespec ts;
  ts.tv_sec = static_cast<time_t>(us / 1000000);
  ts.tv_nsec = static_cast<long>(us % 1000000) * 1000;
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

int play(const PlayerConfig& c) {
  const char* file = c.file.c_str();
  Decoder dec;
  std::string error;
  if (!dec.open(c.file, &error)) {
    fprintf(stderr, "quilplay: %s: %s\n", file, error.c_str());
    return EXIT_FILE;
  }
  const int rate = dec.rate();
  const int channels = dec.channels();
  int64_t frames_left = INT64_MAX;
  if (c.end > 0) frames_left = c.end > c.start ? static_cast<int64_t>(c.end - c.start) * rate : 0;
  if (frames_left == 0) return 0;
  if (!dec.seek(static_cast<int64_t>(c.start) * rate)) {
    // Past the end: nothing to play. Past what a chained file can play:
    // say why.
    if (dec.cut_short().empty()) return 0;
    fprintf(stderr, "quilplay: %s: cannot play from second %d: %s\n", file, static_cast<int>(c.start),
            dec.cut_short().c_str());
    return EXIT_FILE;
  }

  std::vector<int16_t> buf(static_cast<size_t>(BLOCK_FRAMES) * static_cast<size_t>(channels));
  // The first block before the output opens: a file that fails to decode
  // never touches the sound card.
  int64_t n = dec.read(buf.data(), frames_left < BLOCK_FRAMES ? frames_left : BLOCK_FRAMES, &error);
  if (n < 0 || (n == 0 && c.start == 0)) {
    fprintf(stderr, "quilplay: %s: cannot decode it: %s\n", file, n < 0 ? error.c_str() : "no audio in it");
    return EXIT_FILE;
  }
  if (n == 0) return 0;

  std::string note;
  std::unique_ptr<Sink> sink = open_sink(c.output, c.realtime, rate, channels, &note, &error);
  if (!sink) {
    fprintf(stderr, "quilplay: %s\n", error.c_str());
    return EXIT_OUTPUT;
  }
  if (!note.empty()) fprintf(stderr, "quilplay: %s\n", note.c_str());

  Reporter report(c.start);
  int64_t written = 0;
  for (;;) {
    if (c.swap_channels && channels >= 2) swap_first_two(buf.data(), n, channels);
    if (!sink->write(buf.data(), n, &error)) {
      fprintf(stderr, "quilplay: %s\n", error.c_str());
      return EXIT_OUTPUT;
    }
    if (written == 0) trace(c, "first");
    written += n;
    frames_left -= n;
    report.at(c.start + (written - sink->delay()) / rate);
    if (frames_left <= 0) break;
    n = dec.read(buf.data(), frames_left < BLOCK_FRAMES ? frames_left : BLOCK_FRAMES, &error);
    if (n < 0) {
      fprintf(stderr, "quilplay: %s: decoding failed after second %lld: %s\n", file,
              static_cast<long long>(c.start + written / rate), error.c_str());
      return EXIT_FILE;
    }
    if (n == 0) break;
  }
  // A chained file whose later stream cannot follow on the same output:
  // what was heard is all there is, and quild is told it was not whole.
  if (!dec.cut_short().empty() && frames_left > 0) {
    sink->drain();
    fprintf(stderr, "quilplay: %s: played up to second %lld only: %s\n", file,
            static_cast<long long>(c.start + written / rate), dec.cut_short().c_str());
    return EXIT_FILE;
  }
  if (c.sync_after_playing) {
    sink->drain();
    report.at(c.start + written / rate);
  }
  if (c.sleep_us > 0) pause_us(c.sleep_us);
  sink->drain();
  report.at(c.start + written / rate);
  trace(c, "end");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  install_signals();
  PlayerConfig config;
  std::string message;
  switch (parse_config(argc, argv, [](const char* name) -> const char* { return getenv(name); }, &config,
                       &message)) {
    case ParseResult::help:
      fputs(player_usage(), stdout);
      return 0;
    case ParseResult::version:
      fputs(player_version(), stdout);
      return 0;
    case ParseResult::error:
      fprintf(stderr, "quilplay: %s (quilplay --help tells more)\n", message.c_str());
      return EXIT_USAGE;
    case ParseResult::ok:
      break;
  }
  return play(config);
}
