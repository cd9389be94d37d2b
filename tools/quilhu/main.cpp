// quilhu, the head-unit simulator: plays the uC and the car radio on the
// other side of ucd's serial line (a pseudo-terminal), for people at a
// prompt and for scripts, tests and benchmarks.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tools/quilhu/commands.h"
#include "tools/quilhu/head_unit.h"
#include "tools/quilhu/prompt.h"
#include "tools/quilhu/uc_link.h"
#include "ucd/packets/packet_types.h"

namespace {

// --help prints this followed by Session::help_text(), so its last line introduces the command
// list.
const char* const usage_text =
    "usage: quilhu [options]\n"
    "  --root DIR          device root (default $QUIL_ROOT): DIR/dev/ttyS1 becomes our line\n"
    "  --start-ucd [PATH]  start ucd in the device root (its output: DIR/ucd.log)\n"
    "  --tty PATH          speak on this serial line instead (a board's UART; no device root):\n"
    "                      waits up to 2 minutes for ucd's board status there\n"
    "  --ucd-arg WORD      an argument for that ucd (update, blank, ...)\n"
    "  --script FILE       run the commands of FILE ('-': standard input), print packets\n"
    "  --no-display        a head unit without a display (SESSION run type without text)\n"
    "  --run-type N        more SESSION run-type bits (1 auto-stop, 2 SSA, 4 help, 8 mag random)\n"
    "  --no-hello          send no UC_ID and SESSION at start\n"
    "  -v                  show every packet in and out\n"
    "faults:\n"
    "  --probe-answer HEX|none   answer to ucd's probe byte (default 53; bd: an old controller)\n"
    "  --drop-ack N        no acknowledgement for byte N from ucd (counted from 0)\n"
    "  --wrong-ack N       a wrong acknowledgement (0x53) for byte N\n"
    "  --bnack N           BNACK for byte N (a payload byte)\n"
    "  --delay-ack N:MS    acknowledge byte N after MS milliseconds\n"
    "  --never-ack         acknowledge nothing\n"
    "  -h, --help          this text;  --version  the version\n"
    "commands (type 'help' at the prompt):\n";

// Filled by parse from QUIL_ROOT and the command line; absent options leave a head unit with a
// display that sends hello, answers the probe with 0x53 and has no faults.
struct Options {
  std::string root;
  std::string tty;
  bool start_ucd = false;
  std::string ucd_path;
  std::vector<std::string> ucd_args;
  std::string script;
  bool text = true;
  int run_type = 0;
  bool hello = true;
  bool verbose = false;
  // -1 is set by --probe-answer none.
  int probe_answer = 0x53;
  // Each byte index with its fault, in the order given on the command line; main passes each to
  // link.set_fault.
  std::vector<std::pair<long, UcLink::FaultSpec>> faults;
  bool never_ack = false;
};

pid_t start_ucd(const Options& o) {
  std::string log = o.root + "/ucd.log";
  pid_t pid = fork();
  // The child sends stdout and stderr to DIR/ucd.log, appended, or keeps them when the log cannot
  // be opened; the parent gets -1 when fork fails, and main kills and waits only for pids above 0.
  if (pid == 0) {
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
      close(fd);
    }
    setenv("QUIL_ROOT", o.root.c_str(), 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(o.ucd_path.c_str()));
    for (const std::string& a : o.ucd_args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(o.ucd_path.c_str(), argv.data());
    // Reached only when execv failed; _exit keeps the child from running the parent's exit
    // handlers or flushing its copied stdio buffers.
    fprintf(stderr, "quilhu: cannot start %s: %s\n", o.ucd_path.c_str(), strerror(errno));
    _exit(127);
  }
  return pid;
}

// The ucd of the same build: build/tools/quilhu/quilhu -> build/ucd/ucd.
std::string default_ucd_path(const char* argv0) {
  char self[4096];
  // readlink returns a length without a terminator, so the string is built from n bytes; on
  // failure argv[0] is used.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path = n > 0 ? std::string(self, static_cast<size_t>(n)) : argv0;
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
  // A path without a slash gives ./../../ucd/ucd.
  return dir + "/../../ucd/ucd";
}

// A whole number of the given base; false when the text is not one.
bool whole(const std::string& v, int base, long lo, long hi, long* out) {
  char* end = nullptr;
  long n = strtol(v.c_str(), &end, base);
  // An empty text is rejected on its own, since strtol would leave end on its terminator and yield
  // 0; trailing characters such as in 12x fail, and lo and hi are inclusive.
  if (v.empty() || *end != '\0' || n < lo || n > hi) return false;
  *out = n;
  return true;
}

// 0: go on; 1: done (help, version); 2: a usage error, said on stderr.
int parse(int argc, char** argv, Options* o) {
  const char* root = getenv("QUIL_ROOT");
  // QUIL_ROOT only gives the default; a later --root replaces it.
  if (root) o->root = root;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto bad = [&](const std::string& why) {
      fprintf(stderr, "quilhu: %s (quilhu --help lists the options)\n", why.c_str());
      return 2;
    };
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string v;
    long n = 0;
    bool takes_value = a == "--root" || a == "--tty" || a == "--ucd-arg" || a == "--script" || a == "--run-type" ||
                       a == "--probe-answer" || a == "--drop-ack" || a == "--wrong-ack" || a == "--bnack" ||
                       a == "--delay-ack";
    // Every option with a value has it read here, before the branches, so v holds it below; a
    // value starting with '-' is taken too.
    if (takes_value && !value(&v)) return bad(a + " needs a value");
    if (a == "-h" || a == "--help") {
      fputs(usage_text, stdout);
      fputs(Session::help_text().c_str(), stdout);
      return 1;
    } else if (a == "--version") {
      printf("quilhu %s\n", QUIL_VERSION);
      return 1;
    } else if (a == "--root") {
      o->root = v;
    } else if (a == "--tty") {
      o->tty = v;
    } else if (a == "--start-ucd") {
      o->start_ucd = true;
      // The next word is taken as the path only when it does not start with '-': --start-ucd -v
      // leaves the path to default and reads -v as an option.
      if (i + 1 < argc && argv[i + 1][0] != '-') o->ucd_path = argv[++i];
    } else if (a == "--ucd-arg") {
      o->ucd_args.push_back(v);
    } else if (a == "--script") {
      o->script = v;
    } else if (a == "--no-display") {
      o->text = false;
    } else if (a == "--run-type") {
      // Base 0 lets strtol read 0x0c, 014 and 12 all as 12.
      if (!whole(v, 0, 0, 255, &n)) return bad("--run-type takes a number from 0 to 255, not " + v);
      o->run_type = static_cast<int>(n);
    } else if (a == "--no-hello") {
      o->hello = false;
    } else if (a == "-v") {
      o->verbose = true;
    } else if (a == "--probe-answer") {
      // Base 16 accepts the digits with or without a 0x prefix.
      if (v == "none")
        o->probe_answer = -1;
      else if (whole(v, 16, 0, 255, &n))
        o->probe_answer = static_cast<int>(n);
      else
        return bad("--probe-answer takes a byte in hexadecimal or none, not " + v);
    } else if (a == "--drop-ack" || a == "--wrong-ack" || a == "--bnack") {
      // Each occurrence adds an entry, even for an index given before.
      if (!whole(v, 10, 0, 1L << 30, &n)) return bad(a + " takes a byte index, not " + v);
      UcLink::FaultSpec f;
      f.kind = a == "--drop-ack" ? UcLink::Fault::drop : a == "--wrong-ack" ? UcLink::Fault::wrong : UcLink::Fault::bnack;
      o->faults.emplace_back(n, f);
    } else if (a == "--delay-ack") {
      // 5:200 means byte 5 is acknowledged after 200 ms; MS is capped at 60000.
      size_t colon = v.find(':');
      long ms = 0;
      if (colon == std::string::npos || !whole(v.substr(0, colon), 10, 0, 1L << 30, &n) ||
          !whole(v.substr(colon + 1), 10, 0, 60000, &ms))
        return bad("--delay-ack takes N:MS (byte index and milliseconds), not " + v);
      UcLink::FaultSpec f;
      f.kind = UcLink::Fault::delay;
      f.delay_ms = static_cast<int>(ms);
      o->faults.emplace_back(n, f);
    } else if (a == "--never-ack") {
      o->never_ack = true;
    } else {
      return bad("unknown option " + a);
    }
  }
  // Checked after the loop, so the order of options does not matter.
  if (!o->tty.empty() && o->start_ucd) {
    fputs("quilhu: --tty and --start-ucd exclude each other (quilhu --help lists the options)\n", stderr);
    return 2;
  }
  // A serial line needs no device root; otherwise one must come from --root or QUIL_ROOT.
  if (o->root.empty() && o->tty.empty()) {
    fputs("quilhu: no device root: give --root DIR or set QUIL_ROOT\n", stderr);
    return 2;
  }
  // The default path applies only when --start-ucd named none.
  if (o->start_ucd && o->ucd_path.empty()) o->ucd_path = default_ucd_path(argv[0]);
  return 0;
}

// Makes DIR/dev/ttyS1 a link to our line.
bool link_tty(const std::string& root, const std::string& slave) {
  std::string dev = root + "/dev";
  // The result is not checked, so a dev directory that already exists is fine.
  mkdir(dev.c_str(), 0755);
  std::string tty = dev + "/ttyS1";
  // Anything already at ttyS1 is removed first, since symlink fails when the name exists.
  unlink(tty.c_str());
  if (symlink(slave.c_str(), tty.c_str()) != 0) {
    fprintf(stderr, "quilhu: cannot link %s: %s\n", tty.c_str(), strerror(errno));
    return false;
  }
  return true;
}

// The ucd we started, for the signal handler: ctrl-C or a kill ends it
// with us, so no ucd is left holding the line.
volatile pid_t started_ucd = -1;

// Stops and reaps the ucd we started, then leaves with 128 plus the signal number, e.g. 130 for
// SIGINT; _exit because this runs inside a signal handler.
void end_on_signal(int signo) {
  if (started_ucd > 0) {
    kill(started_ucd, SIGTERM);
    waitpid(started_ucd, nullptr, 0);
  }
  _exit(128 + signo);
}

int run_script(Session& session, HeadUnit& hu, const std::string& script) {
  std::ifstream file;
  std::istream* in = &std::cin;
  // '-' reads the commands from standard input.
  if (script != "-") {
    file.open(script);
    if (!file) {
      fprintf(stderr, "quilhu: cannot read %s\n", script.c_str());
      return 2;
    }
    in = &file;
  }
  std::string line;
  // Ends at end of input or when run returns false, on quit or a failed script.
  while (std::getline(*in, line) && session.run(line)) {
  }
  // A last 100 ms shows what ucd sent after the final command, before the status is taken from
  // failed().
  hu.pump(100);
  return session.failed() ? 1 : 0;
}

// At a terminal: the prompt, with what ucd tells on its own (a track
// change, a title) shown as it comes.
void run_prompt(Session& session, HeadUnit& hu, UcLink& link, Prompt& prompt) {
  bool running = true;
  while (running) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {link.fd(), POLLIN, 0}};
    // Waits on the keyboard and the line together for at most 500 ms; an interrupted poll goes
    // round again, any other error ends the prompt.
    if (::poll(fds, 2, 500) < 0 && errno != EINTR) break;
    if (fds[1].revents) {
      // ucd's packets are applied and follow() runs without a typed command, so a head unit with a
      // display asks for a new track's title as it comes.
      hu.pump(0);
      session.follow();
    }
    if (fds[0].revents) running = prompt.read_input();
  }
}

}  // namespace

int main(int argc, char** argv) {
  // With SIGPIPE ignored, a write to a closed pipe fails with an error instead of ending the
  // process.
  signal(SIGPIPE, SIG_IGN);
  Options o;
  int parsed = parse(argc, argv, &o);
  // 1 (help or version printed) exits 0; 2 (a usage error) exits 2.
  if (parsed != 0) return parsed == 1 ? 0 : 2;
  UcLink link;
  link.set_probe_answer(o.probe_answer);
  // Probe answer and faults are set before the line is opened.
  for (const auto& f : o.faults) link.set_fault(f.first, f.second);
  link.set_never_ack(o.never_ack);
  if (!o.tty.empty()) {
    std::string error;
    if (!link.use_tty(o.tty, &error)) {
      fprintf(stderr, "quilhu: %s\n", error.c_str());
      return 1;
    }
  } else if (!link_tty(o.root, link.slave_path())) {
    return 1;
  }
  bool scripted = !o.script.empty();
  HeadUnit hu(link);
  std::unique_ptr<Prompt> prompt;
  hu.on_line = [&](const std::string& line) {
    // At the prompt the display lines and warnings show; packets only with -v.
    if (!scripted && !o.verbose && line[0] != '=' && line[0] != '!') return;
    // Lines go through the prompt's print while one exists, else straight to stdout, flushed line
    // by line.
    if (prompt) {
      prompt->print(line);
    } else {
      printf("%s\n", line.c_str());
      fflush(stdout);
    }
  };
  pid_t ucd = -1;
  if (o.start_ucd) {
    ucd = start_ucd(o);
    started_ucd = ucd;
    // The handlers go in after started_ucd is set, so a signal also ends this ucd.
    signal(SIGINT, end_on_signal);
    signal(SIGTERM, end_on_signal);
    signal(SIGHUP, end_on_signal);
    // ucd probes the line once its start-up checks passed.
    for (int i = 0; i < 100 && link.probes_seen() == 0; ++i) link.poll(100);
    if (link.probes_seen() == 0) {
      fprintf(stderr, "quilhu: ucd did not start; see %s/ucd.log\n", o.root.c_str());
      if (ucd > 0) kill(ucd, SIGTERM), waitpid(ucd, nullptr, 0);
      return 1;
    }
    // Its board status ends its start-up (after it connected to quild).
    for (int i = 0; i < 100 && hu.seen(ARM_STATUS) == 0 && !link.hung_up(); ++i) hu.pump(100);
    if (hu.seen(ARM_STATUS) == 0) printf("! ucd sent no board status within 10 s; see %s/ucd.log\n", o.root.c_str());
  }
  if (!o.tty.empty()) {
    // A board that boots: its ucd speaks once it is up.
    for (int i = 0; i < 1200 && hu.seen(ARM_STATUS) == 0; ++i) hu.pump(100);
    if (hu.seen(ARM_STATUS) == 0) printf("! no board status on %s within 2 minutes\n", o.tty.c_str());
  }
  // hello comes after the start-up waits, so UC_ID and SESSION reach a ucd that is already
  // speaking.
  if (o.hello) hu.hello(o.text, o.run_type);

  Session session(link, hu, scripted, o.text);
  int status = 0;
  if (scripted) {
    status = run_script(session, hu, o.script);
  } else {
    printf("quilhu: a head unit on %s (type help for the commands)\n", link.slave_path().c_str());
    prompt = std::make_unique<Prompt>("hu> ", [&](const std::string& line) { return session.run(line); });
    run_prompt(session, hu, link, *prompt);
    // After the reset, on_line prints straight to stdout again.
    prompt.reset();
  }
  if (ucd > 0) {
    kill(ucd, SIGTERM);
    waitpid(ucd, nullptr, 0);
  }
  return status;
}
