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
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tools/quilhu/head_unit.h"
#include "tools/quilhu/packet_format.h"
#include "tools/quilhu/uc_link.h"
#include "ucd/packets/packet_types.h"

namespace {

const char* const usage_text =
    "usage: quilhu [options]\n"
    "  --root DIR          device root (default $QUIL_ROOT): DIR/dev/ttyS1 becomes our line\n"
    "  --start-ucd [PATH]  start ucd in the device root (its output: DIR/ucd.log)\n"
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
    "commands (type 'help' at the prompt):\n";

const char* const commands_text =
    "  play D [T [SEC]]   play disc D, track T (default 1), from second SEC\n"
    "  next | prev        the next or previous track\n"
    "  stop               stop\n"
    "  random [off]       random within the disc (or all discs, as set) / off\n"
    "  magrandom          random over all discs\n"
    "  rnext | rprev      next or previous random track\n"
    "  repeat track|disc|off\n"
    "  seek up|down|end   step through the alphabet / end it\n"
    "  mode playlists|artists|genres|albums\n"
    "  discs              the number of discs and their names\n"
    "  tracks D           the number of tracks of disc D and their titles\n"
    "  text D [T]         the name of disc D, or the title of track T\n"
    "  length D T         the length of a track\n"
    "  menu | select N | descend N | up   the feature menus\n"
    "  audioid [D [T]]    announce disc D (default: the current one) or track T\n"
    "  session text|notext [RUNTYPE [MODE]]   say what head unit this is\n"
    "  settings | sync | ping\n"
    "  firmware|boot|test [FILE]   ask for an image, put it together, write FILE\n"
    "  utility N          report the boot loader generation N\n"
    "  pld                program the logic device\n"
    "  standby | shutdown | wakeup\n"
    "  packet TYPE [HEX..] | raw HEX..   any packet / any bytes\n"
    "  wait MS            let MS milliseconds pass\n"
    "  expect NAME [MS]   wait for a packet from ucd (scripts: exit 1 when it never comes)\n"
    "  status             what the display shows\n"
    "  quit\n";

struct Options {
  std::string root;
  bool start_ucd = false;
  std::string ucd_path;
  std::vector<std::string> ucd_args;
  std::string script;
  bool text = true;
  int run_type = 0;
  bool hello = true;
  bool verbose = false;
};

std::vector<uint8_t> pair_bytes(int n) {
  return {static_cast<uint8_t>(n / 100), static_cast<uint8_t>(n % 100)};
}

std::vector<uint8_t> track_disc(int track, int disc) {
  std::vector<uint8_t> v = pair_bytes(track);
  std::vector<uint8_t> d = pair_bytes(disc);
  v.insert(v.end(), d.begin(), d.end());
  return v;
}

std::vector<uint8_t> hex_list(std::istringstream& in) {
  std::vector<uint8_t> v;
  std::string w;
  while (in >> w) v.push_back(static_cast<uint8_t>(strtol(w.c_str(), nullptr, 16)));
  return v;
}

class Session {
 public:
  Session(UcLink& link, HeadUnit& hu, bool scripted, bool text)
      : link_(link), hu_(hu), scripted_(scripted), text_(text) {}
  // What a head unit does on its own between commands: a head unit with a
  // display asks for the title of each new track.
  void follow() {
    if (text_ && hu_.title_due()) hu_.ask_title();
  }
  // false to quit; *failed set when an expectation failed.
  bool run(const std::string& line, bool* failed);

 private:
  void request_image(int type, const std::string& file);
  bool command(std::istringstream& in, const std::string& cmd, bool* failed);
  UcLink& link_;
  HeadUnit& hu_;
  bool scripted_;
  bool text_;
};

void Session::request_image(int type, const std::string& file) {
  hu_.send(type);
  bool done = false;
  for (int i = 0; i < 600 && !done; ++i) {
    hu_.pump(100);
    done = hu_.image_complete();
  }
  printf("= image %s: %zu bytes in %d blocks, base 0x%04x\n", done ? "complete" : "incomplete",
         hu_.image().size(), hu_.blocks(), hu_.image_base() < 0 ? 0 : hu_.image_base());
  if (!file.empty()) {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(hu_.image().data()),
              static_cast<std::streamsize>(hu_.image().size()));
  }
}

bool Session::run(const std::string& line, bool* failed) {
  std::istringstream in(line);
  std::string cmd;
  if (!(in >> cmd) || cmd[0] == '#') return true;
  if (cmd == "quit" || cmd == "exit") return false;
  if (!command(in, cmd, failed)) return false;
  // ucd's answers come before the next command, as a uC waits for them.
  if (cmd != "wait" && cmd != "expect" && cmd != "status" && cmd != "help") hu_.pump(150);
  follow();
  return true;
}

bool Session::command(std::istringstream& in, const std::string& cmd, bool* failed) {
  int a = -1, b = -1, c = -1;
  if (cmd == "help") {
    fputs(commands_text, stdout);
  } else if (cmd == "play") {
    in >> a >> b >> c;
    int track = b < 0 ? 1 : b, second = c < 0 ? 0 : c;
    std::vector<uint8_t> p = track_disc(track, a);
    p.push_back(static_cast<uint8_t>(second / 60));
    p.push_back(static_cast<uint8_t>(second % 60));
    if (hu_.send(PLAY, p)) hu_.playing(a, track);
  } else if (cmd == "next" || cmd == "prev") {
    int t = hu_.track() + (cmd == "next" ? 1 : -1);
    if (t < 1) t = 1;
    std::vector<uint8_t> p = track_disc(t, hu_.disc());
    p.push_back(0);
    p.push_back(0);
    if (hu_.send(PLAY, p)) hu_.playing(hu_.disc(), t);
  } else if (cmd == "stop") {
    hu_.send(STOP);
  } else if (cmd == "random") {
    std::string w;
    in >> w;
    if (w == "off")
      hu_.send(RANDOM_OFF);
    else
      hu_.send(RANDOM_PRESS, {static_cast<uint8_t>(rand() & 0xff)});
  } else if (cmd == "magrandom") {
    hu_.send(MAG_RANDOM_PRESS, {static_cast<uint8_t>(rand() & 0xff)});
  } else if (cmd == "rnext") {
    hu_.send(RANDOM_FORWARD);
  } else if (cmd == "rprev") {
    hu_.send(RANDOM_REVERSE);
  } else if (cmd == "repeat") {
    std::string w;
    in >> w;
    hu_.send(w == "track" ? REPEAT_TRACK : w == "disc" ? REPEAT_DISC : REPEAT_OFF);
  } else if (cmd == "seek") {
    std::string w;
    in >> w;
    if (w == "end")
      hu_.send(END_SEEK);
    else
      hu_.send(BEGIN_SEEK, {static_cast<uint8_t>(w == "down" ? 3 : 2)});
  } else if (cmd == "mode") {
    std::string w;
    in >> w;
    int m = w == "artists" ? 1 : w == "genres" ? 2 : w == "albums" ? 3 : 0;
    hu_.send(PLAY_MODE, {static_cast<uint8_t>(m)});
  } else if (cmd == "discs") {
    hu_.send(QUERY_TOTAL_DISCS);
    hu_.expect(TOTAL_DISCS, 2000);
    for (int d = 1; d <= hu_.total_discs() && d <= 99; ++d) {
      hu_.send(DIRECT_DISC_TEXT, pair_bytes(d));
      hu_.expect_text(1000);
      printf("  disc %d: %s\n", d, hu_.last_text().c_str());
    }
  } else if (cmd == "tracks") {
    in >> a;
    hu_.send(QUERY_TOTAL_TRACKS, pair_bytes(a));
    hu_.expect(TOTAL_TRACKS, 2000);
    for (int t = 1; t <= hu_.total_tracks() && t <= 99; ++t) {
      hu_.send(DIRECT_TRACK_TEXT, track_disc(t, a));
      hu_.expect_text(1000);
      printf("  track %d: %s\n", t, hu_.last_text().c_str());
    }
  } else if (cmd == "text") {
    in >> a >> b;
    if (b < 0)
      hu_.send(DIRECT_DISC_TEXT, pair_bytes(a));
    else
      hu_.send(DIRECT_TRACK_TEXT, track_disc(b, a));
  } else if (cmd == "length") {
    in >> a >> b;
    hu_.send(REQ_TRACK_LENGTH, track_disc(b, a));
  } else if (cmd == "menu") {
    hu_.send(ENTER_FEATURE);
    hu_.expect(MENU_ITEMS, 1000);
  } else if (cmd == "select" || cmd == "descend" || cmd == "up") {
    in >> a;
    int type = cmd == "select" ? MENU_SELECT : cmd == "descend" ? MENU_DESCEND : MENU_ASCEND;
    hu_.send(type, {static_cast<uint8_t>(a < 0 ? 0 : a)});
    if (type == MENU_ASCEND) hu_.expect(MENU_ITEMS, 500);
  } else if (cmd == "audioid") {
    in >> a >> b;
    hu_.send(AUDIO_ID, track_disc(b < 0 ? 0 : b, a < 0 ? hu_.disc() : a));
  } else if (cmd == "session") {
    std::string w;
    in >> w >> a >> b;
    int run = (a < 0 ? 0 : a) | (w == "notext" ? 0 : 0x10);
    hu_.send(SESSION, {static_cast<uint8_t>(b < 0 ? 0 : b), static_cast<uint8_t>(run), 0x02, 0});
  } else if (cmd == "settings") {
    hu_.send(REQ_SETTINGS);
  } else if (cmd == "sync") {
    hu_.send(SYNC_REQUEST);
  } else if (cmd == "ping") {
    hu_.send(PING);
  } else if (cmd == "firmware" || cmd == "boot" || cmd == "test") {
    std::string file;
    in >> file;
    int type = cmd == "firmware" ? FIRMWARE_REQUEST
               : cmd == "boot"   ? BOOT_FIRMWARE_REQUEST
                                 : TEST_FIRMWARE_REQUEST;
    request_image(type, file);
  } else if (cmd == "utility") {
    in >> a;
    hu_.send(UTILITY_INFO, {static_cast<uint8_t>(a < 0 ? 0 : a)});
  } else if (cmd == "pld") {
    hu_.send(PROG_PLD);
    hu_.expect(PLD_DONE, 30000);
  } else if (cmd == "standby" || cmd == "shutdown" || cmd == "wakeup") {
    hu_.send(cmd == "standby" ? STANDBY : cmd == "shutdown" ? SHUTDOWN : HDD_WAKEUP);
  } else if (cmd == "packet") {
    std::string name;
    in >> name;
    int type = packet_type_by_name(name);
    if (type < 0) {
      printf("! unknown packet type %s\n", name.c_str());
      return true;
    }
    hu_.send(type, hex_list(in));
  } else if (cmd == "raw") {
    link_.send_raw(hex_list(in));
  } else if (cmd == "wait") {
    in >> a;
    hu_.pump(0);
    for (int left = a < 0 ? 0 : a; left > 0; left -= 20) hu_.pump(left < 20 ? left : 20);
  } else if (cmd == "expect") {
    std::string name;
    in >> name >> a;
    int type = packet_type_by_name(name);
    if (type < 0 || !hu_.expect(type, a < 0 ? 3000 : a)) {
      printf("! expected %s, none came\n", name.c_str());
      if (failed) *failed = true;
      if (scripted_) return false;
    }
  } else if (cmd == "status") {
    hu_.pump(0);
    printf("= %s\n", hu_.display().c_str());
  } else {
    printf("! unknown command %s (try help)\n", cmd.c_str());
  }
  return true;
}

pid_t start_ucd(const Options& o) {
  std::string log = o.root + "/ucd.log";
  pid_t pid = fork();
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
    _exit(127);
  }
  return pid;
}

std::string default_ucd_path(const char* argv0) {
  std::string self = argv0;
  size_t slash = self.rfind('/');
  std::string dir = slash == std::string::npos ? "." : self.substr(0, slash);
  return dir + "/../../ucd/ucd";
}

bool parse(int argc, char** argv, Options* o, UcLink& link) {
  const char* root = getenv("QUIL_ROOT");
  if (root) o->root = root;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--root" && next(&v)) {
      o->root = v;
    } else if (a == "--start-ucd") {
      o->start_ucd = true;
      if (i + 1 < argc && argv[i + 1][0] != '-') o->ucd_path = argv[++i];
    } else if (a == "--ucd-arg" && next(&v)) {
      o->ucd_args.push_back(v);
    } else if (a == "--script" && next(&v)) {
      o->script = v;
    } else if (a == "--no-display") {
      o->text = false;
    } else if (a == "--run-type" && next(&v)) {
      o->run_type = static_cast<int>(strtol(v.c_str(), nullptr, 0));
    } else if (a == "--no-hello") {
      o->hello = false;
    } else if (a == "-v") {
      o->verbose = true;
    } else if (a == "--probe-answer" && next(&v)) {
      link.set_probe_answer(v == "none" ? -1 : static_cast<int>(strtol(v.c_str(), nullptr, 16)));
    } else if ((a == "--drop-ack" || a == "--wrong-ack" || a == "--bnack") && next(&v)) {
      UcLink::FaultSpec f;
      f.kind = a == "--drop-ack" ? UcLink::Fault::drop
               : a == "--wrong-ack" ? UcLink::Fault::wrong
                                    : UcLink::Fault::bnack;
      link.set_fault(strtol(v.c_str(), nullptr, 10), f);
    } else if (a == "--delay-ack" && next(&v)) {
      UcLink::FaultSpec f;
      f.kind = UcLink::Fault::delay;
      f.delay_ms = static_cast<int>(strtol(v.c_str() + v.find(':') + 1, nullptr, 10));
      link.set_fault(strtol(v.c_str(), nullptr, 10), f);
    } else if (a == "--never-ack") {
      link.set_never_ack(true);
    } else if (a == "-h" || a == "--help") {
      fputs(usage_text, stdout);
      fputs(commands_text, stdout);
      exit(0);
    } else {
      fprintf(stderr, "quilhu: unknown option %s\n", a.c_str());
      fputs(usage_text, stderr);
      return false;
    }
  }
  if (o->root.empty()) {
    fputs("quilhu: no device root: give --root DIR or set QUIL_ROOT\n", stderr);
    return false;
  }
  if (o->start_ucd && o->ucd_path.empty()) o->ucd_path = default_ucd_path(argv[0]);
  return true;
}

// Makes DIR/dev/ttyS1 a link to our line.
bool link_tty(const std::string& root, const std::string& slave) {
  std::string dev = root + "/dev";
  mkdir(dev.c_str(), 0755);
  std::string tty = dev + "/ttyS1";
  unlink(tty.c_str());
  if (symlink(slave.c_str(), tty.c_str()) != 0) {
    fprintf(stderr, "quilhu: cannot link %s: %s\n", tty.c_str(), strerror(errno));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  UcLink link;
  Options o;
  if (!parse(argc, argv, &o, link)) return 2;
  if (!link_tty(o.root, link.slave_path())) return 1;
  bool scripted = !o.script.empty();
  HeadUnit hu(link);
  long printed = 0;
  hu.on_line = [&](const std::string& line) {
    // At the prompt the display lines show; packets only with -v.
    if (scripted || o.verbose || line[0] == '=' || line[0] == '!') {
      printf("%s\n", line.c_str());
      fflush(stdout);
      ++printed;
    }
  };
  pid_t ucd = -1;
  if (o.start_ucd) {
    ucd = start_ucd(o);
    // ucd probes the line once its start-up checks passed.
    for (int i = 0; i < 100 && link.probes_seen() == 0; ++i) link.poll(100);
    if (link.probes_seen() == 0) {
      fprintf(stderr, "quilhu: ucd did not start; see %s/ucd.log\n", o.root.c_str());
      if (ucd > 0) kill(ucd, SIGTERM), waitpid(ucd, nullptr, 0);
      return 1;
    }
    hu.pump(300);  // its board status
  }
  if (o.hello) hu.hello(o.text, o.run_type);

  Session session(link, hu, scripted, o.text);
  bool failed = false;
  if (scripted) {
    std::ifstream file;
    std::istream* in = &std::cin;
    if (o.script != "-") {
      file.open(o.script);
      if (!file) {
        fprintf(stderr, "quilhu: cannot read %s\n", o.script.c_str());
        return 2;
      }
      in = &file;
    }
    std::string line;
    while (std::getline(*in, line) && session.run(line, &failed)) {
    }
    hu.pump(100);
  } else {
    printf("quilhu: a head unit on %s (type help for the commands)\n", link.slave_path().c_str());
    std::string pending;
    bool running = true;
    printf("hu> ");
    fflush(stdout);
    while (running) {
      pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {link.fd(), POLLIN, 0}};
      if (::poll(fds, 2, 500) < 0 && errno != EINTR) break;
      if (fds[1].revents) {
        // What ucd tells on its own (a track change) shows at once, and
        // the prompt again below it.
        long before = printed;
        printf("\r");
        hu.pump(0);
        session.follow();
        if (printed != before) printf("hu> ");
        fflush(stdout);
      }
      if (fds[0].revents) {
        char buf[512];
        ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) break;
        pending.append(buf, static_cast<size_t>(n));
        size_t nl;
        while (running && (nl = pending.find('\n')) != std::string::npos) {
          std::string line = pending.substr(0, nl);
          pending.erase(0, nl + 1);
          running = session.run(line, nullptr);
          if (running) {
            printf("hu> ");
            fflush(stdout);
          }
        }
      }
    }
  }
  if (ucd > 0) {
    kill(ucd, SIGTERM);
    waitpid(ucd, nullptr, 0);
  }
  return failed ? 1 : 0;
}
