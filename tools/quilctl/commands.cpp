/*
 * Implements quilctl's commands: quilctl_main looks the first word up in a table, checks the
 * argument count and hands the rest of the words to a handler. Handlers parse and range-check
 * their arguments before connecting, then open the command connection to quild, send a request
 * and, where the play state changes, print the new status; watch opens the event connection
 * instead and prints a line per status event. Every handler ends in one of three exit codes: 0
 * when done, 1 for failures at run time, and 2 for usage errors.
 */
#include "tools/quilctl/commands.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/device_root.h"
#include "proto/client.h"
#include "proto/message.h"
#include "tools/quilctl/format.h"

namespace {

// Exit codes: 0 done, 1 failed at run time (no quild, refused, nothing found), 2 bad command line.
constexpr int EXIT_DONE = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

// Printed to stdout for help and to stderr when no command is given.
const char USAGE[] =
    "usage: quilctl COMMAND [ARGUMENTS]\n"
    "  status                       what plays now, the play mode and the browse view\n"
    "  play DISC [TRACK [SECOND]]   play a disc from a track (default 1) and second\n"
    "  stop                         stop playing\n"
    "  next | prev                  play the next or the previous track\n"
    "  seek +N | -N                 go N seconds forward or back in the track playing\n"
    "  file PATH [SECOND]           play one file (SECOND -1: after the one playing)\n"
    "  mode [normal | random-disc [SEED] | random-all [SEED] | repeat-disc | repeat-track]\n"
    "                               set the play mode (a seed is picked when none is\n"
    "                               given), or show it\n"
    "  browse [playlists | artists | genres | albums]\n"
    "                               choose what the discs are, or show it\n"
    "  discs                        list the discs with their names and track counts\n"
    "  tracks DISC                  list the tracks of a disc\n"
    "                               (* marks the disc and the track playing)\n"
    "  find TEXT                    the tracks whose title, artist or album holds TEXT\n"
    "                               (any case), with their disc and track\n"
    "  announce on|off              spoken announcements\n"
    "  reload                       reload the music library\n"
    "  quit                         end quild\n"
    "  watch [--count N]            print the state, then a line per status change\n"
    "                               until interrupted (or until N changes)\n"
    "  --version                    the version of quilctl\n"
    "Commands that change the state print the new state.\n"
    "Paths are the player's own (/dos/..., /tmp/quilsock); QUIL_ROOT, when set,\n"
    "is the folder that stands for its root.\n";

// The words after the command name and how many there are.
struct Args {
  int count;
  char** words;
};

void error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Prefixes the program name and ends the line; the format attribute lets the compiler check the
// arguments against fmt.
void error(const char* fmt, ...) {
  fputs("quilctl: ", stderr);
  va_list ap;
  va_start(ap, fmt);
  vfprintf(stderr, fmt, ap);
  va_end(ap);
  fputc('\n', stderr);
}

int usage_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Like error but adds the help hint and returns the usage exit code, so callers can return its
// result directly.
int usage_error(const char* fmt, ...) {
  fputs("quilctl: ", stderr);
  va_list ap;
  va_start(ap, fmt);
  vfprintf(stderr, fmt, ap);
  va_end(ap);
  fputs("\nTry 'quilctl help'.\n", stderr);
  return EXIT_USAGE;
}

// quil_open reports success as 1; on failure the message names the device root when QUIL_ROOT is
// set and not empty.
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
  // Title, artist and length are asked for only when something plays from a disc; for a stopped
  // player or a single file they stay empty and 0.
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
  // A negative result means the connection failed; 0 and positive results are passed on to the
  // formatter.
  int r = quil_status(&disc, &track, &seconds, text);
  if (r < 0) return false;
  return print_play_line(r, disc, track, seconds, text);
}

// ok must be exactly 1; any other value is reported as a refusal of what.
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

// A second within the track's length (when quild knows it); prints why
// not and returns false.
bool second_exists(int disc, int track, int second) {
  // A length of 0 or less means quild does not know it, and any second passes. Example: a
  // 185-second track rejects second 185 and accepts 184.
  int length = quil_get_track_length(disc, track);
  if (length > 0 && second >= length) {
    error("disc %d track %d lasts %s: second %d is past its end", disc, track, format_time(length).c_str(),
          second);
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
  // Track defaults to 1 and second to 0 when not given; track 0 is accepted by the parser.
  int disc = 0, track = 1, second = 0;
  if (!parse_number(a.words[0], 1, 99999, &disc)) return usage_error("bad disc '%s'", a.words[0]);
  if (a.count > 1 && !parse_number(a.words[1], 0, 99999, &track))
    return usage_error("bad track '%s'", a.words[1]);
  if (a.count > 2 && !parse_number(a.words[2], 0, 359999, &second))
    return usage_error("bad second '%s'", a.words[2]);
  if (!connect_quild(0)) return EXIT_FAILED;
  if (!position_exists(disc, track)) return EXIT_FAILED;
  // The second is checked only when above 0, against track 1 when track 0 was given.
  if (second > 0 && !second_exists(disc, track < 1 ? 1 : track, second)) return EXIT_FAILED;
  std::string what = "play disc " + std::to_string(disc) + " track " + std::to_string(track);
  return status_after(quil_play(disc, track, second), what.c_str());
}

// Moves within the track playing by a number of seconds (+N or -N): from
// the start at the least, and never past the track's end.
int cmd_seek(Args a) {
  // The sign is required; the digits after it are parsed as a number from 0 to 359999 and negated
  // for '-'.
  const char* w = a.words[0];
  int delta = 0;
  if ((w[0] != '+' && w[0] != '-') || !parse_number(w + 1, 0, 359999, &delta))
    return usage_error("seek takes +N or -N (seconds), not '%s'", w);
  if (w[0] == '-') delta = -delta;
  if (!connect_quild(0)) return EXIT_FAILED;
  int disc = 0, track = 0, seconds = 0;
  int r = quil_status(&disc, &track, &seconds, nullptr);
  if (r < 0) return lost();
  // Status 0, or no disc, means stopped or playing a single file, with no disc track to move in.
  if (r == 0 || disc < 1) {
    error("no disc plays: nothing to seek in");
    return EXIT_FAILED;
  }
  // Clamps at the track's start: at second 10, -30 plays from 0. Going past the end is refused by
  // second_exists.
  int to = seconds + delta < 0 ? 0 : seconds + delta;
  if (!second_exists(disc, track, to)) return EXIT_FAILED;
  std::string what = "play disc " + std::to_string(disc) + " track " + std::to_string(track) + " from " +
                     format_time(to);
  return status_after(quil_play(disc, track, to), what.c_str());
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
  // seconds and text are not wanted here, so null is passed for them.
  if (quil_status(&disc, &track, nullptr, nullptr) < 0) return lost();
  // A negative disc from the status is sent as 0.
  if (disc < 0) disc = 0;
  if (!forward) track = -1;
  // quil_next_track rewrites disc and track in place with the position to play; anything but 1 is
  // a refusal.
  if (quil_next_track(&disc, &track) != 1)
    return refused(forward ? "name the next track" : "name the previous track");
  std::string what = "play disc " + std::to_string(disc) + " track " + std::to_string(track);
  return status_after(quil_play(disc, track, 0), what.c_str());
}

int cmd_next(Args) { return step(true); }
int cmd_prev(Args) { return step(false); }

int cmd_file(Args a) {
  int second = 0;
  // Second -1 is accepted.
  if (a.count > 1 && !parse_number(a.words[1], -1, 359999, &second))
    return usage_error("bad second '%s'", a.words[1]);
  // The path must fit the message text field with its terminator, so at most MSG_TEXT_SIZE - 1
  // characters.
  if (strlen(a.words[0]) >= static_cast<size_t>(MSG_TEXT_SIZE))
    return usage_error("path longer than %d characters", MSG_TEXT_SIZE - 1);
  // The player would end at once on a file that is not there.
  struct stat st;
  // dev_stat resolves the player path under QUIL_ROOT; a directory or other non-regular file
  // counts as missing.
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
  // The mode word is checked before the seed so an unknown mode is reported first.
  const ModeName* m = find_play_mode(a.words[0]);
  if (!m) return usage_error("unknown mode '%s'", a.words[0]);
  int seed = 0;
  if (!m->takes_seed && a.count == 2) return usage_error("mode %s takes no SEED", m->word);
  // The seed may be any 32-bit signed value.
  if (a.count == 2 && !parse_number(a.words[1], -2147483647L - 1, 2147483647L, &seed))
    return usage_error("bad seed '%s'", a.words[1]);
  // Without a seed, one of its own: each such call orders the tracks anew.
  bool picked = m->takes_seed && a.count == 1;
  // The seed mixes the time with the process id shifted left 16 and masks off the top bit, so it
  // is never negative. The shift happens before the exclusive or.
  if (picked) seed = static_cast<int>((static_cast<unsigned>(time(nullptr)) ^ static_cast<unsigned>(getpid()) << 16) & 0x7fffffff);
  if (!connect_quild(0)) return EXIT_FAILED;
  std::string what = std::string("set mode ") + m->word;
  if (quil_mode(m->msg_id, seed) != 1) return refused(what.c_str());
  // Modes that take a seed print it, including a picked one, so the same order can be asked for
  // again.
  if (m->takes_seed)
    printf("mode %s (seed %d)\n", play_mode_name(quil_get_mode()).c_str(), seed);
  else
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
  // A browse view is set through the same mode request, with seed 0.
  if (quil_mode(v->msg_id, 0) != 1) return refused(what.c_str());
  // The disc count is asked after the switch, so it is the count in the new view.
  printf("browse %s (%d discs)\n", browse_view_name(quil_get_browse_mode()).c_str(), quil_get_num_discs());
  return EXIT_DONE;
}

// The disc and track playing (0 when stopped or playing a single file).
void playing(int* disc, int* track) {
  // Any status other than 1, or no disc, gives 0 for both; track may be null when only the disc is
  // wanted.
  int d = 0, t = 0;
  if (quil_status(&d, &t, nullptr, nullptr) != 1 || d < 1) d = t = 0;
  *disc = d;
  if (track) *track = t;
}

int cmd_discs(Args) {
  if (!connect_quild(0)) return EXIT_FAILED;
  int n = quil_get_num_discs();
  // A negative count is a refusal; 0 prints "no discs" and the loop does not run.
  if (n < 0) return refused("count the discs");
  if (n == 0) printf("no discs\n");
  int playing_disc = 0;
  playing(&playing_disc, nullptr);
  for (int disc = 1; disc <= n; ++disc) {
    const char* name = quil_get_disc_name(disc);
    // A disc without a name shows as "?", and the disc playing is marked.
    printf("%s\n", format_disc(disc, name ? name : "?", quil_get_num_tracks(disc), disc == playing_disc).c_str());
  }
  return EXIT_DONE;
}

int cmd_tracks(Args a) {
  int disc = 0;
  if (!parse_number(a.words[0], 1, 99999, &disc)) return usage_error("bad disc '%s'", a.words[0]);
  if (!connect_quild(0)) return EXIT_FAILED;
  int discs = quil_get_num_discs();
  // The disc number is checked only when quild gives a count; otherwise the track count is asked
  // directly.
  if (discs >= 0 && disc > discs) {
    error("there is no disc %d (quild has %d)", disc, discs);
    return EXIT_FAILED;
  }
  int n = quil_get_num_tracks(disc);
  // No tracks, or a failed count, prints one line and skips the loop.
  if (n <= 0) printf("disc %d has no tracks\n", disc);
  int playing_disc = 0, playing_track = 0;
  playing(&playing_disc, &playing_track);
  for (int track = 1; track <= n; ++track) {
    std::string title = quil_get_track_title(disc, track);
    const char* artist = quil_get_track_artist(disc, track);
    int length = quil_get_track_length(disc, track);
    bool current = disc == playing_disc && track == playing_track;
    printf("%s\n", format_track(track, length, artist ? artist : "?", title, current).c_str());
  }
  return EXIT_DONE;
}

// A case-insensitive substring test: wanted is compared at each position of text. A null or empty
// text never holds anything.
bool holds(const char* text, const std::string& wanted) {
  if (!text) return false;
  for (const char* p = text; *p; ++p)
    if (strncasecmp(p, wanted.c_str(), wanted.size()) == 0) return true;
  return false;
}

// Every track of every disc of the current view whose title, artist or
// album holds the text.
int cmd_find(Args a) {
  std::string wanted;
  // The words are joined with single spaces: "find the beat" looks for "the beat".
  for (int i = 0; i < a.count; ++i) wanted += (i ? " " : "") + std::string(a.words[i]);
  if (wanted.empty()) return usage_error("find takes a TEXT to look for");
  if (!connect_quild(0)) return EXIT_FAILED;
  int discs = quil_get_num_discs();
  if (discs < 0) return refused("count the discs");
  int found = 0;
  for (int disc = 1; disc <= discs; ++disc) {
    int tracks = quil_get_num_tracks(disc);
    for (int track = 1; track <= tracks; ++track) {
      std::string title = quil_get_track_title(disc, track);
      const char* a = quil_get_track_artist(disc, track);
      std::string artist = a ? a : "";
      const char* b = quil_get_track_album(disc, track);
      std::string album = b ? b : "";
      // A track is listed when any one of the three fields holds the text; a missing artist or
      // album is compared as empty.
      if (!holds(title.c_str(), wanted) && !holds(artist.c_str(), wanted) && !holds(album.c_str(), wanted))
        continue;
      printf("disc %d track %d  %s - %s  (%s)\n", disc, track, artist.c_str(), title.c_str(), album.c_str());
      ++found;
    }
  }
  // Finding nothing is a failure, exit 1, after saying so on stdout.
  if (found == 0) {
    printf("nothing holds \"%s\"\n", wanted.c_str());
    return EXIT_FAILED;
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
  if (quil_quit() != 1) return refused("quit");
  printf("quild quits\n");
  return EXIT_DONE;
}

int cmd_watch(Args a) {
  // A repeated --count takes the last value.
  long limit = 0;  // 0: until interrupted
  for (int i = 0; i < a.count; ++i) {
    const char* w = a.words[i];
    const char* value = nullptr;
    // Accepts both "--count N" and "--count=N"; any other word, or a value below 1, is a usage
    // error.
    if (strcmp(w, "--count") == 0 && i + 1 < a.count)
      value = a.words[++i];
    else if (strncmp(w, "--count=", 8) == 0)
      value = w + 8;
    int n = 0;
    if (!value || !parse_number(value, 1, 2147483647L, &n))
      return usage_error("watch takes --count N (N at least 1)");
    limit = n;
  }
  // The event connection delivers status changes to quil_read_event.
  if (!connect_quild(QUIL_OPEN_EVENTS)) return EXIT_FAILED;
  // Where it stands now, then each change.
  if (!print_status()) return lost();
  fflush(stdout);
  // With limit 0 the loop runs until the connection is lost; otherwise it ends after limit status
  // lines.
  for (long seen = 0; limit == 0 || seen < limit;) {
    int disc = 0, track = 0, seconds = 0;
    char text[MSG_TEXT_SIZE] = "";
    int r = quil_read_event(&disc, &track, &seconds, text);
    // A negative result is fatal only when the event descriptor has closed; otherwise the record
    // is skipped and not counted.
    if (r < 0) {
      if (quil_event_fd() < 0) return lost();
      continue;  // a record that is no status event
    }
    print_play_line(r, disc, track, seconds, text);
    // Flushed per line so each change shows at once when stdout is a pipe.
    fflush(stdout);
    ++seen;
  }
  return EXIT_DONE;
}

// min_args and max_args bound the words after the command name; run gets them as Args.
struct Command {
  const char* name;
  int min_args;
  int max_args;
  int (*run)(Args);
};

// find takes 1 to 99 words. Help and version are handled before this table is searched and are not
// in it.
const Command COMMANDS[] = {
    {"status", 0, 0, cmd_status},   {"play", 1, 3, cmd_play},     {"stop", 0, 0, cmd_stop},
    {"next", 0, 0, cmd_next},       {"prev", 0, 0, cmd_prev},     {"file", 1, 2, cmd_file},
    {"mode", 0, 2, cmd_mode},       {"browse", 0, 1, cmd_browse}, {"discs", 0, 0, cmd_discs},
    {"tracks", 1, 1, cmd_tracks},   {"announce", 1, 1, cmd_announce},
    {"reload", 0, 0, cmd_reload},   {"quit", 0, 0, cmd_quit},     {"watch", 0, 2, cmd_watch},
    {"seek", 1, 1, cmd_seek},       {"find", 1, 99, cmd_find},
};

}  // namespace

int quilctl_main(int argc, char** argv) {
  if (argc < 2) {
    fputs("quilctl: no command given\n", stderr);
    fputs(USAGE, stderr);
    return EXIT_USAGE;
  }
  std::string name = argv[1];
  // Help goes to stdout with exit 0, unlike the missing-command case, which prints the usage to
  // stderr.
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
    // The count leaves out the program name and the command word, and the handler's words start at
    // argv + 2.
    int count = argc - 2;
    if (count < c.min_args || count > c.max_args)
      return usage_error("wrong number of arguments for '%s'", c.name);
    return c.run({count, argv + 2});
  }
  return usage_error("unknown command '%s'", argv[1]);
}
