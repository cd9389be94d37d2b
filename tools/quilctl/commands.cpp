#include "tools/quilctl/commands.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "common/device_root.h"
#include "proto/client.h"
#include "proto/message.h"
#include "tools/quilctl/format.h"

namespace {

constexpr int EXIT_DONE = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

const char USAGE[] =
    "usage: quilctl COMMAND [ARGUMENTS]\n"
    "  status                       what plays now, the play mode and the browse view\n"
    "  play DISC [TRACK [SECOND]]   play a disc from a track (default 1) and second\n"
    "  stop                         stop playing\n"
    "  next | prev                  play the next or the previous track\n"
    "  file PATH [SECOND]           play one file (SECOND -1: after the one playing)\n"
    "  mode [normal | random-disc SEED | random-all SEED | repeat-disc | repeat-track]\n"
    "                               set the play mode, or show it\n"
    "  browse [playlists | artists | genres | albums]\n"
    "                               choose what the discs are, or show it\n"
    "  discs                        list the discs with their names and track counts\n"
    "  tracks DISC                  list the tracks of a disc\n"
    "  announce on|off              spoken announcements\n"
    "  reload                       reload the music library\n"
    "  quit                         end quild\n"
    "  watch [--count N]            print a line per status change until interrupted\n"
    "                               (or until N changes)\n"
    "  --version                    the version of quilctl\n"
    "Commands that change the state print the new state.\n"
    "Paths are the player's own (/dos/..., /tmp/quilsock); QUIL_ROOT, when set,\n"
    "is the folder that stands for its root.\n";

struct Args {
  int count;
  char** words;
};

void error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void error(const char* fmt, ...) {
  fputs("quilctl: ", stderr);
  va_list ap;
  va_start(ap, fmt);
  vfprintf(stderr, fmt, ap);
  va_end(ap);
  fputc('\n', stderr);
}

int usage_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int usage_error(const char* fmt, ...) {
  fputs("quilctl: ", stderr);
  va_list ap;
  va_start(ap, fmt);
  vfprintf(stderr, fmt, ap);
  va_end(ap);
  fputs("\nTry 'quilctl help'.\n", stderr);
  return EXIT_USAGE;
}

bool connect_quild(int flags) {
  if (quil_open(flags) == 1) return true;
  const char* root = getenv("QUIL_ROOT");
  if (root && *root)
    error("cannot connect to quild at %s in device root %s (is it running?)", QUIL_SOCKET, root);
  else
    error("cannot connect to quild at %s (is it running?)", QUIL_SOCKET);
  return false;
}

int refused(const char* what) {
  error("quild refused to %s", what);
  return EXIT_FAILED;
}

int lost() {
  error("lost the connection to quild");
  return EXIT_FAILED;
}

// One line about the play state; false when quild has gone.
bool print_play_line(int r, int disc, int track, int seconds, const char* text) {
  std::string title, artist;
  int length = 0;
  if (r > 0 && disc > 0) {
    title = quil_get_track_title(disc, track);
    const char* a = quil_get_track_artist(disc, track);
    artist = a ? a : "";
    length = quil_get_track_length(disc, track);
  }
  printf("%s\n", format_status(r, disc, track, seconds, title, text, artist, length).c_str());
  return true;
}

// Prints the play state; false when quild has gone.
bool print_status() {
  int disc = 0, track = 0, seconds = 0;
  char text[MSG_TEXT_SIZE] = "";
  int r = quil_status(&disc, &track, &seconds, text);
  if (r < 0) return false;
  return print_play_line(r, disc, track, seconds, text);
}

int status_after(int ok, const char* what) {
  if (ok != 1) return refused(what);
  return print_status() ? EXIT_DONE : lost();
}

void print_modes() {
  printf("mode %s, browse %s\n", play_mode_name(quil_get_mode()).c_str(),
         browse_view_name(quil_get_browse_mode()).c_str());
}

// Checks a disc and track against quild's counts, as the head unit's
// requests are checked; prints why not and returns false.
bool position_exists(int disc, int track) {
  int discs = quil_get_num_discs();
  if (discs < 0) {
    error("quild did not say how many discs it has");
    return false;
  }
  if (disc > discs) {
    error("there is no disc %d (quild has %d)", disc, discs);
    return false;
  }
  int tracks = quil_get_num_tracks(disc);
  if (track > tracks) {
    error("disc %d has no track %d (it has %d)", disc, track, tracks < 0 ? 0 : tracks);
    return false;
  }
  return true;
}

int cmd_status(Args) {
  if (!connect_quild(0)) return EXIT_FAILED;
  if (!print_status()) return lost();
  print_modes();
  return EXIT_DONE;
}

int cmd_play(Args a) {
  int disc = 0, track = 1, second = 0;
  if (!parse_number(a.words[0], 1, 99999, &disc)) return usage_error("bad disc '%s'", a.words[0]);
  if (a.count > 1 && !parse_number(a.words[1], 0, 99999, &track))
    return usage_error("bad track '%s'", a.words[1]);
  if (a.count > 2 && !parse_number(a.words[2], 0, 359999, &second))
    return usage_error("bad second '%s'", a.words[2]);
  if (!connect_quild(0)) return EXIT_FAILED;
  if (!position_exists(disc, track)) return EXIT_FAILED;
  std::string what = "play disc " + std::to_string(disc) + " track " + std::to_string(track);
  return status_after(quil_play(disc, track, second), what.c_str());
}

int cmd_stop(Args) {
  if (!connect_quild(0)) return EXIT_FAILED;
  return status_after(quil_stop(), "stop");
}

// Asks quild for the neighbouring position (a negative track asks for the
// previous one) and plays it.
int step(bool forward) {
  if (!connect_quild(0)) return EXIT_FAILED;
  int disc = 0, track = 0;
  if (quil_status(&disc, &track, nullptr, nullptr) < 0) return lost();
  if (disc < 0) disc = 0;
  if (!forward) track = -1;
  if (quil_next_track(&disc, &track) != 1)
    return refused(forward ? "name the next track" : "name the previous track");
  std::string what = "play disc " + std::to_string(disc) + " track " + std::to_string(track);
  return status_after(quil_play(disc, track, 0), what.c_str());
}

int cmd_next(Args) { return step(true); }
int cmd_prev(Args) { return step(false); }

int cmd_file(Args a) {
  int second = 0;
  if (a.count > 1 && !parse_number(a.words[1], -1, 359999, &second))
    return usage_error("bad second '%s'", a.words[1]);
  if (strlen(a.words[0]) >= static_cast<size_t>(MSG_TEXT_SIZE))
    return usage_error("path longer than %d characters", MSG_TEXT_SIZE - 1);
  // The player would end at once on a file that is not there.
  struct stat st;
  if (dev_stat(a.words[0], &st) != 0 || !S_ISREG(st.st_mode)) {
    const char* root = getenv("QUIL_ROOT");
    if (root && *root)
      error("no file %s (looked for %s)", a.words[0], dev_path(a.words[0]).c_str());
    else
      error("no file %s", a.words[0]);
    return EXIT_FAILED;
  }
  if (!connect_quild(0)) return EXIT_FAILED;
  std::string what = std::string("play ") + a.words[0];
  return status_after(quil_play_file(a.words[0], second), what.c_str());
}

int cmd_mode(Args a) {
  if (a.count == 0) {
    if (!connect_quild(0)) return EXIT_FAILED;
    printf("mode %s\n", play_mode_name(quil_get_mode()).c_str());
    return EXIT_DONE;
  }
  const ModeName* m = find_play_mode(a.words[0]);
  if (!m) return usage_error("unknown mode '%s'", a.words[0]);
  int seed = 0;
  if (m->takes_seed != (a.count == 2))
    return usage_error(m->takes_seed ? "mode %s needs a SEED" : "mode %s takes no SEED", m->word);
  if (m->takes_seed && !parse_number(a.words[1], -2147483647L - 1, 2147483647L, &seed))
    return usage_error("bad seed '%s'", a.words[1]);
  if (!connect_quild(0)) return EXIT_FAILED;
  std::string what = std::string("set mode ") + m->word;
  if (quil_mode(m->msg_id, seed) != 1) return refused(what.c_str());
  printf("mode %s\n", play_mode_name(quil_get_mode()).c_str());
  return EXIT_DONE;
}

int cmd_browse(Args a) {
  if (a.count == 0) {
    if (!connect_quild(0)) return EXIT_FAILED;
    printf("browse %s\n", browse_view_name(quil_get_browse_mode()).c_str());
    return EXIT_DONE;
  }
  const ModeName* v = find_browse_view(a.words[0]);
  if (!v) return usage_error("unknown view '%s'", a.words[0]);
  if (!connect_quild(0)) return EXIT_FAILED;
  std::string what = std::string("browse ") + v->word;
  if (quil_mode(v->msg_id, 0) != 1) return refused(what.c_str());
  printf("browse %s (%d discs)\n", browse_view_name(quil_get_browse_mode()).c_str(), quil_get_num_discs());
  return EXIT_DONE;
}

int cmd_discs(Args) {
  if (!connect_quild(0)) return EXIT_FAILED;
  int n = quil_get_num_discs();
  if (n < 0) return refused("count the discs");
  if (n == 0) printf("no discs\n");
  for (int disc = 1; disc <= n; ++disc) {
    const char* name = quil_get_disc_name(disc);
    printf("%s\n", format_disc(disc, name ? name : "?", quil_get_num_tracks(disc)).c_str());
  }
  return EXIT_DONE;
}

int cmd_tracks(Args a) {
  int disc = 0;
  if (!parse_number(a.words[0], 1, 99999, &disc)) return usage_error("bad disc '%s'", a.words[0]);
  if (!connect_quild(0)) return EXIT_FAILED;
  int discs = quil_get_num_discs();
  if (discs >= 0 && disc > discs) {
    error("there is no disc %d (quild has %d)", disc, discs);
    return EXIT_FAILED;
  }
  int n = quil_get_num_tracks(disc);
  if (n <= 0) printf("disc %d has no tracks\n", disc);
  for (int track = 1; track <= n; ++track) {
    std::string title = quil_get_track_title(disc, track);
    const char* artist = quil_get_track_artist(disc, track);
    int length = quil_get_track_length(disc, track);
    printf("%s\n", format_track(track, length, artist ? artist : "?", title).c_str());
  }
  return EXIT_DONE;
}

int cmd_announce(Args a) {
  std::string word = a.words[0];
  if (word != "on" && word != "off") return usage_error("announce takes on or off");
  if (!connect_quild(0)) return EXIT_FAILED;
  int32_t id = word == "on" ? MSG_ANNOUNCE_ON : MSG_ANNOUNCE_OFF;
  if (quil_mode(id, 0) != 1) return refused("change the announcements");
  printf("announcements %s\n", word.c_str());
  return EXIT_DONE;
}

int cmd_reload(Args) {
  if (!connect_quild(0)) return EXIT_FAILED;
  if (quil_reload_library() != 1) return refused("reload the library");
  printf("library reloaded: %d discs\n", quil_get_num_discs());
  return EXIT_DONE;
}

int cmd_quit(Args) {
  if (!connect_quild(0)) return EXIT_FAILED;
  return quil_quit() == 1 ? EXIT_DONE : refused("quit");
}

int cmd_watch(Args a) {
  long limit = 0;  // 0: until interrupted
  for (int i = 0; i < a.count; ++i) {
    const char* w = a.words[i];
    const char* value = nullptr;
    if (strcmp(w, "--count") == 0 && i + 1 < a.count)
      value = a.words[++i];
    else if (strncmp(w, "--count=", 8) == 0)
      value = w + 8;
    int n = 0;
    if (!value || !parse_number(value, 1, 2147483647L, &n))
      return usage_error("watch takes --count N (N at least 1)");
    limit = n;
  }
  if (!connect_quild(QUIL_OPEN_EVENTS)) return EXIT_FAILED;
  for (long seen = 0; limit == 0 || seen < limit;) {
    int disc = 0, track = 0, seconds = 0;
    char text[MSG_TEXT_SIZE] = "";
    int r = quil_read_event(&disc, &track, &seconds, text);
    if (r < 0) {
      if (quil_event_fd() < 0) return lost();
      continue;  // a record that is no status event
    }
    print_play_line(r, disc, track, seconds, text);
    fflush(stdout);
    ++seen;
  }
  return EXIT_DONE;
}

struct Command {
  const char* name;
  int min_args;
  int max_args;
  int (*run)(Args);
};

const Command COMMANDS[] = {
    {"status", 0, 0, cmd_status},   {"play", 1, 3, cmd_play},     {"stop", 0, 0, cmd_stop},
    {"next", 0, 0, cmd_next},       {"prev", 0, 0, cmd_prev},     {"file", 1, 2, cmd_file},
    {"mode", 0, 2, cmd_mode},       {"browse", 0, 1, cmd_browse}, {"discs", 0, 0, cmd_discs},
    {"tracks", 1, 1, cmd_tracks},   {"announce", 1, 1, cmd_announce},
    {"reload", 0, 0, cmd_reload},   {"quit", 0, 0, cmd_quit},     {"watch", 0, 2, cmd_watch},
};

}  // namespace

int quilctl_main(int argc, char** argv) {
  if (argc < 2) {
    fputs("quilctl: no command given\n", stderr);
    fputs(USAGE, stderr);
    return EXIT_USAGE;
  }
  std::string name = argv[1];
  if (name == "help" || name == "-h" || name == "--help") {
    fputs(USAGE, stdout);
    return EXIT_DONE;
  }
  if (name == "--version" || name == "version") {
    printf("quilctl %s\n", QUIL_VERSION);
    return EXIT_DONE;
  }
  for (const Command& c : COMMANDS) {
    if (name != c.name) continue;
    int count = argc - 2;
    if (count < c.min_args || count > c.max_args)
      return usage_error("wrong number of arguments for '%s'", c.name);
    return c.run({count, argv + 2});
  }
  return usage_error("unknown command '%s'", argv[1]);
}
