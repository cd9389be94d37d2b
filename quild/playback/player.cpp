/*
 * Runs one external player process at a time for a disc track, a spoken disc name or a single
 * file. choose_player picks the program by the file's extension from the program table, checks its
 * signature and its companion files, and caches programs that passed. start_mp3player forks and
 * executes the sealed copy. wait_child (on SIGCHLD) and stop_mp3player reap the player, and
 * player_ended decides what plays next from the shared `play` state: the next disc position via
 * increment_track, the first queue entry, or a stopped event. player_ext links the calls:
 * choose_player sets it, and stop_mp3player builds its stopper key from it.
 */
#include "quild/playback/player.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <string>
#include <utility>
#include <vector>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "common/child_process.h"
#include "common/device_root.h"
#include "common/error_log.h"
#include "common/log.h"
#include "common/settings.h"
#include "common/safe_file.h"
#include "common/spoken_name.h"
#include "common/signature.h"
#include "common/verified_file.h"
#include "quild/daemon/clients.h"
#include "quild/daemon/programs.h"
#include "quild/daemon/state.h"
#include "quild/daemon/view.h"
#include "quild/library/library.h"
#include "quild/playback/player_failures.h"
#include "quild/playback/track_order.h"

namespace {

// Read only for the sleeptime key that build_sleep_env turns into TUNR_SLEEP.
constexpr const char* SETTINGS = "/dos/quilrig.ini";
// Used when the program table has no player<ext> key for the file's extension.
constexpr const char* DEFAULT_PLAYER = "/dos/tunr";
// Executed in place of a player whose check failed or whose path is off the drive, so the child
// ends at once and its exit moves playback on like any ended track.
constexpr const char* FALSE_PROGRAM = "/bin/false";
// The file of a missing track.
constexpr const char* NO_TRACK_FILE = "/dev/null";
// Cache limit: once 20 entries are held, a newly passed program is handed back in the caller's
// scratch and is checked again on its next use.
constexpr size_t VERIFIED_SLOTS = 20;
// How long a player may take to go after SIGTERM before it is killed.
constexpr int STOP_GRACE_MS = 1000;

// A player program that passed its check, with the companion files that
// were checked with it. The program is kept as a sealed copy and executed
// from it; the entry holds only while the drive still has the same program
// and companions at their paths (a newer file there is checked anew).
struct VerifiedPlayer {
  VerifiedFile program;
  // Each companion path with the identity recorded when it was checked; find_verified compares
  // them in order through path_is_still.
  std::vector<std::pair<std::string, FileIdentity>> auth;
};

// Extension of the last file given to choose_player, truncated to 15 characters; ".none" when the
// name has no dot.
char player_ext[16] = ".none";
std::vector<VerifiedPlayer> verified_players;
// Makes the first start_mp3player call empty the cache once.
bool verified_cleared = false;
// Built once and passed to putenv in the child, which keeps the pointer, so it needs static
// storage.
char sleep_env[64] = "";
// On the first disc start, track 0 becomes track 1 and no announcement plays.
bool first_disc_play = true;

// The companion files that the program table names for an extension:
// "auth<ext>", then "auth1<ext>", "auth2<ext>", ... until one is missing.
std::vector<std::string> auth_files(const char* ext, bool* has_plain) {
  // For ".mp3" the keys are "auth.mp3", then "auth1.mp3", "auth2.mp3", and so on. The numbered
  // keys are searched even when the plain one is missing, and the search stops at the first
  // missing numbered key.
  std::vector<std::string> files;
  char key[64];
  char value[INI_VALUE_SIZE] = "";
  snprintf(key, sizeof key, "auth%s", ext);
  *has_plain = ini_get(EXEC_INI, nullptr, key, value) == 0;
  if (*has_plain) files.push_back(value);
  for (int i = 1;; ++i) {
    snprintf(key, sizeof key, "auth%i%s", i, ext);
    value[0] = '\0';
    if (ini_get(EXEC_INI, nullptr, key, value) != 0) break;
    files.push_back(value);
  }
  return files;
}

// The remembered entry for the program at exactly this path, when the
// program and its companions are unchanged; a stale entry is dropped.
VerifiedPlayer* find_verified(const std::string& program, const std::vector<std::string>& auth) {
  // Only the first entry with this program path is looked at. A stale one is erased and nullptr is
  // returned at once, so the erase never disturbs the loop.
  for (size_t i = 0; i < verified_players.size(); ++i) {
    VerifiedPlayer& v = verified_players[i];
    if (v.program.path() != program) continue;
    // A match needs the same companion count, an unchanged program file and each companion at the
    // same position with the same path and identity, so a reordered list counts as stale.
    bool same = v.auth.size() == auth.size() && v.program.path_unchanged();
    for (size_t k = 0; same && k < auth.size(); ++k)
      same = v.auth[k].first == auth[k] && path_is_still(auth[k].c_str(), v.auth[k].second);
    if (same) return &v;
    verified_players.erase(verified_players.begin() + static_cast<long>(i));
    return nullptr;
  }
  return nullptr;
}

// Checks one file for the player start; logs and records a failure.
bool check_for_start(const char* tag, const char* path, FileIdentity* id) {
  // The identity is filled in even when the check fails; the caller stores it either way.
  UniqueFd fd(safe_open(path, id, CAP_PROGRAM));
  if (fd.valid() && check_fd_signature(fd.get(), path, SIGNED_PROGRAM)) return true;
  LOG(-2, tag, "Corrupted %s\n", path);
  error_log(ERROR_LOG_QUILD, tag, "ERR0002");
  return false;
}

// The program for a file, checked (with its companion files) unless it
// passed before and is unchanged since. nullptr means /bin/false: a check
// failed.
VerifiedFile* choose_player(const char* file, VerifiedFile* scratch) {
  const char* slash = strrchr(file, '/');
  // The dot is searched only after the last slash. "/dos/a.b/track" gives ".none", and
  // "/dos/x/song.mp3" gives ".mp3" and the key "player.mp3".
  const char* dot = strrchr(slash ? slash : file, '.');
  char key[64];
  if (dot) {
    snprintf(player_ext, sizeof player_ext, "%s", dot);
    snprintf(key, sizeof key, "player%s", player_ext);
  } else {
    snprintf(player_ext, sizeof player_ext, "%s", ".none");
    snprintf(key, sizeof key, "%s", "player.none");
  }
  char program[INI_VALUE_SIZE] = "";
  if (ini_get(EXEC_INI, nullptr, key, program) != 0) snprintf(program, sizeof program, "%s", DEFAULT_PLAYER);
  bool has_plain_auth = false;
  std::vector<std::string> auth = auth_files(player_ext, &has_plain_auth);
  // A cache hit returns without checking any signature again.
  if (VerifiedPlayer* v = find_verified(program, auth)) return &v->program;

  const char* tag = "start_mp3player";
  VerifiedPlayer entry;
  LOG(8, tag, "Authenticating %s\n", program);
  bool ok = entry.program.open(program, SIGNED_PROGRAM, CAP_PROGRAM);
  // A failed program check is logged, but the companions are still checked so each failing file
  // gets its own log line. SCC0002 follows in both cases.
  if (!ok) {
    LOG(-2, tag, "Corrupted %s\n", program);
    error_log(ERROR_LOG_QUILD, tag, "ERR0002");
  }
  error_log(ERROR_LOG_QUILD, tag, "SCC0002");
  for (size_t i = 0; i < auth.size(); ++i) {
    FileIdentity id;
    if (check_for_start(tag, auth[i].c_str(), &id))
      LOG(8, tag, "%s OK\n", auth[i].c_str());
    else
      ok = false;
    entry.auth.emplace_back(auth[i], id);
    // A second SCC0002 is logged after the plain companion, only when that key existed.
    if (i == 0 && has_plain_auth) error_log(ERROR_LOG_QUILD, tag, "SCC0002");
  }
  // Any failed file drops the whole entry, and the caller then runs FALSE_PROGRAM.
  if (!ok) return nullptr;
  if (verified_players.size() < VERIFIED_SLOTS) {
    verified_players.push_back(std::move(entry));
    return &verified_players.back().program;
  }
  *scratch = std::move(entry.program);
  return scratch;
}

void build_sleep_env() {
  // Built only on the first call. A non-numeric sleeptime gives TUNR_SLEEP=0 through strtol, and a
  // missing key gives 700000.
  if (sleep_env[0]) return;
  char value[INI_VALUE_SIZE] = "";
  if (ini_get(SETTINGS, nullptr, "sleeptime", value) == 0)
    snprintf(sleep_env, sizeof sleep_env, "TUNR_SLEEP=%i", static_cast<int>(strtol(value, nullptr, 10)));
  else
    snprintf(sleep_env, sizeof sleep_env, "%s", "TUNR_SLEEP=700000");
}

// The spoken disc name: /dos/data/tts/<name>.wav, else /dos/tts/<name>.wav.
void announcement_file(int32_t disc, bool fallback, char* out, size_t size) {
  char name[SPOKEN_NAME_MAX + 1];
  spoken_name_safe(view_disc_name(disc), name, sizeof name);
  snprintf(out, size, "/dos/data/tts/%s.wav", name);
  struct stat st;
  // Only the disc-start path asks for the fallback. "TTS." requests always use /dos/data/tts.
  if (fallback && dev_stat(out, &st) != 0) snprintf(out, size, "/dos/tts/%s.wav", name);
}

void send_start_event() {
  Message m;
  memset(&m, 0, sizeof m);
  m.msg_id = MSG_STATUS;
  m.status = STATUS_DONE;
  // In letter browsing, cur_track holds a character code rather than a track number: 'b' sends the
  // text "b". The disc is the first genre or artist matching that prefix, and it stays cur_pl in
  // any other saved mode.
  if (play.browse_mode == BROWSE_ALPHA && play.saved_browse_mode != BROWSE_ALBUMS) {
    char letter[2] = {static_cast<char>(play.cur_track), '\0'};
    msg_set_text(&m, letter);
    LOG(8, "start_mp3player", "Status alpha, match %s\n", letter);
    int found = play.cur_pl;
    int view = play.saved_browse_mode == BROWSE_GENRES ? VIEW_GENRES : VIEW_ARTISTS;
    if (play.saved_browse_mode == BROWSE_ARTISTS || play.saved_browse_mode == BROWSE_GENRES)
      category_find_prefix(view, letter, &found);
    m.disc = found;
    m.track = 1;
  } else {
    m.disc = play.cur_pl;
    m.track = play.cur_track < 1 ? 1 : play.cur_track;
    m.seconds = play.cur_sec;
    // Disc play with no single file reports DISC. A running child playing a file reports FILE with
    // disc and track -1. Anything else reports STOPPED.
    if (play.disc_playing == 1 && play.current_file[0] == '\0') {
      m.param = PLAYSTATE_DISC;
    } else if (play.child != 0) {
      m.param = PLAYSTATE_FILE;
      m.disc = -1;
      m.track = -1;
      msg_set_text(&m, play.current_file);
    } else {
      m.param = PLAYSTATE_STOPPED;
    }
  }
  // An announcement (track 0) on a disc that has tracks sends no start event.
  if (play.cur_track > 0 || view_num_tracks(play.cur_pl) == 0) broadcast_status(m);
}

void send_stopped_event() {
  Message m;
  memset(&m, 0, sizeof m);
  m.msg_id = MSG_STATUS;
  m.status = STATUS_DONE;
  m.param = PLAYSTATE_STOPPED;
  m.disc = play.cur_pl;
  m.track = play.cur_track;
  m.seconds = play.cur_sec;
  broadcast_status(m);
}

void log_exit(int status, int signo) {
  const char* tag = "wait_child";
  if (WIFEXITED(status))
    LOG(1, tag, "player exited normally (return code %d), sig %d %i\n", WEXITSTATUS(status), signo,
        play.child);
  else if (WIFSTOPPED(status))
    LOG(1, tag, "player exited, sig %d %i\n", signo, play.child);
  else if (WIFSIGNALED(status))
    LOG(1, tag, "player exited, uncaught signal (%d),sig %d %i\n", WTERMSIG(status), signo,
        play.child);
}

// What follows the player's end: the next track of the disc, the next
// queue entry, or a stopped event.
void player_ended(int status, int signo, bool announce_stop = true) {
  log_exit(status, signo);
  // A player that was only stopped is still there: end it. One that was
  // reaped is gone, and its process id may already belong to another.
  if (WIFSTOPPED(status)) {
    LOG(8, "wait_child", "kill -9 %i\n", play.child);
    kill(play.child, SIGKILL);
  }
  // Cleared before anything restarts, so start_mp3player does not kill this pid again and its own
  // check for a running child passes.
  play.child = 0;
  play.startfile_pending = 0;
  if (play.disc_playing == 1) {
    play.cur_sec = 0;
    increment_track();
  }
  // Checked again because increment_track may clear disc_playing (stop_at_disc_end).
  if (play.disc_playing == 1) {
    start_mp3player(nullptr);
  } else {
    char entry[MSG_TEXT_SIZE];
    // Copied before play_queue_shift overwrites the queue's first slot. "PLAYd3t5s20" gives disc
    // 3, track 5, second 20; a missing letter gives 0.
    snprintf(entry, sizeof entry, "%s", play.play_queue[0]);
    play_queue_shift();
    if (strncmp(entry, "PLAY", 4) == 0) {
      play.disc_playing = 1;
      const char* d = strchr(entry, 'd');
      const char* t = strchr(entry, 't');
      const char* s = strchr(entry, 's');
      play.cur_pl = d ? static_cast<int32_t>(strtol(d + 1, nullptr, 10)) : 0;
      play.cur_track = t ? static_cast<int32_t>(strtol(t + 1, nullptr, 10)) : 0;
      play.cur_sec = s ? static_cast<int32_t>(strtol(s + 1, nullptr, 10)) : 0;
      LOG(6, "wait_child", "Starting playlists at %i/%i/%i - %s\n", play.cur_pl, play.cur_track,
          play.cur_sec, entry);
      start_mp3player(nullptr);
    } else if (entry[0]) {
      play.cur_sec = 0;
      start_mp3player(entry);
    }
  }
  // Only when nothing was started does a stopped event go out.
  if (announce_stop && play.disc_playing == 0 && play.child == 0) send_stopped_event();
}

// Waits for the player after SIGTERM: again SIGTERM halfway, SIGKILL at the
// end, so a player that ignores SIGTERM cannot hold the daemon.
int reap_stopping_player() {
  pid_t pid = play.child;
  int status = 0;
  // Each loop pass sleeps 1 ms. At pass 500 a second SIGTERM is sent, and at pass 1000 SIGKILL is
  // sent followed by a blocking wait. Time spent in the loop itself stretches this.
  struct timespec tick = {0, 1000000};
  for (int ms = 0;; ++ms) {
    pid_t r = waitpid(pid, &status, WNOHANG | WUNTRACED);
    if (r == pid) return status;
    // An error other than EINTR (such as the child already reaped) returns status unchanged at 0,
    // which reads as a normal exit.
    if (r < 0 && errno != EINTR) return status;
    if (ms == STOP_GRACE_MS / 2) {
      LOG(1, "wait_child", "Sending another kill to %i\n", pid);
      kill(pid, SIGTERM);
      if (debug_level >= 1) LOG(1, "wait_child", "ps -ef returns %i\n", run_program("/bin/ps", "-ef", nullptr));
    }
    if (ms >= STOP_GRACE_MS) {
      LOG(1, "wait_child", "waitpid() couldn't get player\n");
      kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return status;
    }
    nanosleep(&tick, nullptr);
  }
}

}  // namespace

void forget_verified_players() { verified_players.clear(); }

void start_mp3player(const char* file) {
  const char* tag = "start_mp3player";
  if (!verified_cleared) {
    forget_verified_players();
    verified_cleared = true;
  }
  build_sleep_env();
  // play.child is not cleared here. When a player was recorded, the check further down returns
  // before any fork, and play.child keeps the old id until wait_child reaps it.
  if (play.child != 0) {
    kill(play.child, SIGKILL);
    LOG(2, tag, "kill -9 %i\n", play.child);
  }
  // Reset on every start; only a playlist-view track start sets it again.
  play.eot_sec = 0;

  char path[MSG_TEXT_SIZE] = "";
  int32_t start_sec = -1;
  int32_t end_sec = 0;
  if (!file) {
    play.current_file[0] = '\0';
    // A position beyond the disc or track count is moved on first, except in letter browsing.
    if ((play.cur_pl > view_num_discs() || play.cur_track > view_num_tracks(play.cur_pl)) &&
        play.browse_mode != BROWSE_ALPHA)
      increment_track();
    LOG(0, tag, "START: cur_pl=%d, cur_track=%d, cur_sec=%d, child=%02d %s\n", play.cur_pl,
        play.cur_track, play.cur_sec, play.child, view_track_file(play.cur_pl, play.cur_track));
    // Track 0 means the disc's spoken name. It plays when this is not the first disc start and
    // announcements are on or the disc is empty; otherwise track 0 becomes 1.
    if (play.cur_track == 0 && !first_disc_play &&
        (play.announce == 1 || view_num_tracks(play.cur_pl) == 0)) {
      announcement_file(play.cur_pl, true, path, sizeof path);
      play.cur_sec = 0;
    } else if (play.cur_track == 0) {
      play.cur_track = 1;
    }
    if (play.cur_track > 0) {
      snprintf(path, sizeof path, "%s", view_track_file(play.cur_pl, play.cur_track));
      if (play.browse_mode == BROWSE_PLAYLISTS) {
        int32_t start = track_start(play.cur_pl, play.cur_track);
        // Example: track 3 starts at 120 s, track 4 at 300 s and cur_sec is 15, giving eot_sec 300
        // and start_sec 135. A next start below the current one, such as 0, gives eot_sec 0.
        int32_t next = track_start(play.cur_pl, clamp_int32(int64_t{play.cur_track} + 1));
        play.eot_sec = next < start ? 0 : next;
        if (play.eot_sec) LOG(8, tag, "EOT occurs at %i seconds\n", play.eot_sec);
        start_sec = clamp_int32(int64_t{start} + play.cur_sec);
        end_sec = track_end(play.cur_pl, play.cur_track);
      }
    }
    first_disc_play = false;
  } else if (strncmp(file, "TTS.", 4) == 0) {
    // "TTS.7" gives disc 7; a non-numeric suffix gives disc 0.
    int32_t disc = static_cast<int32_t>(strtol(file + 4, nullptr, 10));
    LOG(6, tag, "Playing TTS for disckname %i - %s\n", disc, file + 4);
    announcement_file(disc, false, path, sizeof path);
    snprintf(play.current_file, sizeof play.current_file, "%s", file);
    play.cur_sec = 0;
  } else {
    snprintf(path, sizeof path, "%s", file);
    // The copy is skipped when the caller passed play.current_file itself, since snprintf must not
    // copy a buffer onto itself.
    if (file != play.current_file) snprintf(play.current_file, sizeof play.current_file, "%s", file);
  }
  LOG(3, tag, "FILE: %s\n", path);
  if (play.child != 0) return;

  VerifiedFile scratch;
  VerifiedFile* program = nullptr;
  // Paths reach here from unsigned places too (the track database, a
  // client's request, the settings file's scripts): only the drive's files
  // are played; anything else ends at once, like a track that fails.
  if (strcmp(path, NO_TRACK_FILE) == 0 || path_on_drive(path))
    program = choose_player(path, &scratch);
  else
    LOG(-2, tag, "Not a file of the drive, not played: %s\n", path);
  const char* program_path = program ? program->path().c_str() : FALSE_PROGRAM;
  if (reload_timer == 1) {
    LOG(8, tag, "Re-setting playlist loading values\n");
    arm_interval_timer(20, 2);
  }
  char start_text[16], end_text[16];
  // The start second is the playlist offset when one was computed, else cur_sec. The end argument
  // is present only for a nonzero end, so argv may end at index 3, as in "program path 135 240".
  snprintf(start_text, sizeof start_text, "%d", start_sec >= 0 ? start_sec : play.cur_sec);
  snprintf(end_text, sizeof end_text, "%d", end_sec);
  char* argv[5] = {const_cast<char*>(program_path), path, start_text, end_sec ? end_text : nullptr,
                   nullptr};
  LOG(10, tag, "Exec %s %s %s %s\n", argv[0], argv[1], argv[2], argv[3] ? argv[3] : "(null)");
  bool alpha = play.browse_mode == BROWSE_ALPHA;
  pid_t pid = fork();
  if (pid < 0) {
    // A failed fork ends the daemon.
    fputs("fork() failed.\n", stderr);
    exit(1);
  }
  if (pid == 0) {
    child_reset_signals();
    // The sync flag and the sleep setting reach only the child, and only in letter browsing.
    if (alpha) {
      putenv(const_cast<char*>("TUNR_SYNC_AFTER_PLAYING=1"));
      putenv(sleep_env);
    }
    // The player runs from the sealed copy that was checked.
    if (program) exec_fd_in_child(program->fd(), argv);
    // Reached when there is no program or exec_fd_in_child returns; _exit follows when
    // FALSE_PROGRAM cannot run either.
    execv(FALSE_PROGRAM, argv);
    _exit(1);
  }
  play.child = pid;
  // Starts the window in which an exit counts as an immediate failure.
  player_failures_started();
  send_start_event();
  LOG(7, tag, "player started pid %i\n", pid);
}

void stop_mp3player(bool announce_stop) {
  const char* tag = "stop_mp3player";
  // With no player this does nothing, so no stopped event is sent either.
  if (play.child == 0) return;
  // A stop requested by a client restarts the immediate-failure count.
  player_failures_reset();
  LOG(6, tag, "Stopping player\n");
  kill(play.child, SIGTERM);
  char key[64];
  // The key uses player_ext from the last choose_player call, for example "stopper.mp3".
  snprintf(key, sizeof key, "stopper%s", player_ext);
  char stopper[INI_VALUE_SIZE] = "";
  if (ini_get(EXEC_INI, nullptr, key, stopper) == 0) {
    LOG(4, tag, "Stopper found\n");
    // Checked and run from one sealed copy, without a shell.
    VerifiedFile program;
    bool ok = program.open(stopper, SIGNED_PROGRAM, CAP_PROGRAM);
    if (!ok) {
      LOG(-2, tag, "Corrupted %s\n", stopper);
      error_log(ERROR_LOG_QUILD, tag, "ERR0002");
    }
    error_log(ERROR_LOG_QUILD, tag, "SCC0002");
    // The stopper runs without arguments. A failed check runs FALSE_PROGRAM instead, but the wait
    // still happens.
    char* argv[] = {ok ? stopper : const_cast<char*>(FALSE_PROGRAM), nullptr};
    if (ok)
      program.run_and_wait(argv, child_reset_signals);
    else
      run_program_and_wait(FALSE_PROGRAM, argv, child_reset_signals);
  }
  // Cleared first so player_ended finds no queue entry to start.
  play_queue_clear();
  // The player is reaped here, synchronously, and handed to player_ended with signo 0.
  player_ended(reap_stopping_player(), 0, announce_stop);
}

void wait_child(int signo) {
  for (;;) {
    int status = 0;
    // WNOHANG returns 0 when no more children have ended, which ends the loop; EINTR is retried.
    pid_t pid = waitpid(-1, &status, WNOHANG | WUNTRACED);
    if (pid < 0 && errno == EINTR) continue;
    if (pid <= 0) return;
    if (pid == sync_pid) {
      LOG(3, "wait_child", "sync process done\n");
      sync_pid = 0;
    } else if (pid == play.child && play.child != 0) {
      // A stopped (not ended) player is not counted. On the failure that completes
      // PLAYER_FAILURES_IN_A_ROW, disc play and the queue are cleared, so player_ended starts
      // nothing and sends a stopped event.
      if (!WIFSTOPPED(status) && player_failures_ended(status)) {
        LOG(-1, "wait_child", "Player failed at once %i times in a row, playback stopped\n",
            PLAYER_FAILURES_IN_A_ROW);
        play.disc_playing = 0;
        play_queue_clear();
      }
      player_ended(status, signo);
    } else if (is_started_program(pid)) {
      if (!WIFSTOPPED(status)) LOG(2, "wait_child", "Started program %i ended\n", pid);
    } else {
      LOG(3, "wait_child", "Reaped child %i\n", pid);
    }
  }
}

int run_program(const char* path, const char* arg1, const char* arg2) {
  // argv ends at the first null argument, so a null arg1 passes only the program name.
  char* argv[] = {const_cast<char*>(path), const_cast<char*>(arg1), const_cast<char*>(arg2), nullptr};
  return run_program_and_wait(path, argv, child_reset_signals);
}
