/*
 * Runs the head unit's spoken announcements. A disc announcement walks the numbered settings keys
 * audioid.S.N through execute_audio_id_command. It runs steps until one has to wait for a sound or
 * a timed pause, and audio_id_step resumes it afterwards. A track announcement instead queues all
 * its files at once and counts them down in audio_id_step. A nonzero aid.disc selects the step
 * walk and zero selects the countdown; pending_steps above zero means an announcement is still
 * running.
 */
#include "ucd/headunit/audio_id.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/time.h>

#include "common/log.h"
#include "common/signal_pipe.h"
#include "common/spoken_name.h"
#include "proto/client.h"
#include "proto/message.h"
#include "ucd/headunit/headunit_state.h"
#include "ucd/headunit/settings_keys.h"
#include "ucd/headunit/told_position.h"
#include "ucd/link/link_protocol.h"
#include "ucd/packets/packet_types.h"

namespace {

constexpr const char* TAG = "run_audio_id";
constexpr int PATH_SIZE = MSG_TEXT_SIZE;
// The prompt that names the browse mode (CURMODE items, BROWSING steps).
constexpr const char* BROWSE_PROMPT = "/dos/tts/br%i.mp3";

// sequence picks the audioid.<sequence> key group and step_index the next key in it. resume_second
// is where a bare PLAY resumes. last_browse_mode starts at -1 so the first disc announcement
// adopts the current mode.
struct AudioIdState {
  int pending_steps = 0;
  bool active = false;
  int sequence = 0;
  int step_index = 0;
  int disc = 0;   // announced disc; 0 for a track announcement
  int track = 0;
  int resume_second = 0;
  int last_browse_mode = -1;
};
AudioIdState aid;

bool begins_with(const char* text, const char* word) {
  return strncmp(text, word, strlen(word)) == 0;
}

void play_file(const char* path, int seconds) { quil_play_file(path, seconds); }

void queue_done() { link_enqueue(AUDIO_ID_DONE, nullptr); }

// Stops at the first step that does not return AUDIO_ID_GO_ON. step_index is advanced past that
// step too, so the next call starts at the following key.
int run_steps() {
  int r;
  do {
    r = execute_audio_id_command(aid.sequence, aid.step_index, aid.disc, aid.track);
    ++aid.step_index;
  } while (r == AUDIO_ID_GO_ON);
  return r;
}

void play_prompt(const char* fmt, int n) {
  char path[64];
  snprintf(path, sizeof path, fmt, n);
  play_file(path, 0);
}

// The category prompt and the request behind an item word of a track
// announcement.
struct ItemWord {
  const char* word;
  const char* (*ask)(int disc, int track);
  const char* unknown;  // the answer that means "no name"; null: any answer
  const char* prompt;
};

// Matched by prefix in this order, so a value is handled by the first word it begins with, e.g.
// "ARTIST_title" by ARTIST.
const ItemWord item_words[] = {
    {"PLAYLIST", quil_get_track_playlist, nullptr, "/dos/tts/playlist.mp3"},
    {"ARTIST", quil_get_track_artist, "Unknown Artist", "/dos/tts/artist.mp3"},
    {"ALBUM", quil_get_track_album, "Unknown Album", "/dos/tts/album.mp3"},
    {"GENRE", quil_get_track_genre, "Unknown Genre", "/dos/tts/genre.mp3"},
    {"TITLE", quil_get_track_db_title, "Unknown Title", "/dos/tts/title.mp3"},
};

struct PathList {
  char paths[AUDIO_ID_MAX_PATHS][PATH_SIZE];
  int count = 0;
  bool cut = false;
  // Paths beyond AUDIO_ID_MAX_PATHS are dropped and flagged in `cut`; each path is truncated to
  // PATH_SIZE - 1 characters.
  void add(const char* path) {
    if (count >= AUDIO_ID_MAX_PATHS) {
      cut = true;
      return;
    }
    snprintf(paths[count++], PATH_SIZE, "%s", path);
  }
};

// The paths one audioid.3.N value adds.
void add_item(const char* value, int d, int t, PathList* list) {
  for (const ItemWord& w : item_words) {
    if (!begins_with(value, w.word)) continue;
    const char* name = w.ask(d, t);
    // A null answer, or the one meaning "no name", drops the whole item, prompt included.
    if (!name || (w.unknown && strcmp(name, w.unknown) == 0)) return;
    char path[PATH_SIZE];
    spoken_name_path(name, path, sizeof path);
    // A value containing "_title" speaks only the name, without the category prompt.
    if (!strstr(value, "_title")) list->add(w.prompt);
    list->add(path);
    return;
  }
  if (strcmp(value, "CURMODE") == 0) {
    char path[PATH_SIZE];
    snprintf(path, sizeof path, BROWSE_PROMPT, hu.browse_mode);
    list->add(path);
    return;
  }
  // Any other value is added as a file path as it stands.
  list->add(value);
}

}  // namespace

void audio_id_announce_disc(int d) {
  // Moving to another disc restarts at track 1; the same disc keeps the current track.
  if (d != hu.cur_disc) {
    hu.cur_disc = d;
    hu.cur_track = 1;
  }
  aid.disc = d;
  aid.track = hu.cur_track;
  aid.step_index = 0;
  if (aid.last_browse_mode < 0) aid.last_browse_mode = hu.browse_mode;
  // An announcement already active restarts at sequence 0 from its first step, with no resume
  // position.
  if (aid.active) {
    aid.pending_steps = 1;
    aid.resume_second = 0;
    aid.sequence = 0;
    close_wait_channel();
    LOG(4, TAG, "Audio ID from track forward/back\n");
    if (run_steps() == AUDIO_ID_END) {
      aid.pending_steps = 0;
      aid.active = false;
    }
    return;
  }
  // Recorded only when no position is held, so repeated announcements keep the first one until a
  // PLAY uses it.
  if (aid.resume_second == 0) aid.resume_second = hu.cur_second;
  // Same browse mode as last time runs sequence 1. A changed mode runs sequence 2 and becomes the
  // new reference.
  if (hu.browse_mode == aid.last_browse_mode) {
    aid.sequence = 1;
    LOG(4, TAG, "Audio ID from SSA mode non-switch\n");
    aid.active = true;
    int r = run_steps();
    if (r == AUDIO_ID_WAIT) aid.pending_steps = 1;
    if (r == AUDIO_ID_END) {
      aid.pending_steps = 1;
      aid.active = false;
    }
  } else {
    aid.sequence = 2;
    LOG(4, TAG, "Audio ID from SSA mode switch\n");
    aid.active = true;
    aid.pending_steps = 1;
    aid.last_browse_mode = hu.browse_mode;
    if (run_steps() == AUDIO_ID_END) {
      aid.pending_steps = 0;
      aid.active = false;
    }
  }
}

void audio_id_announce_track(int d, int t) {
  LOG(4, TAG, "Audio ID for Track\n");
  // Static, so the path array is not on the stack; reset at each call.
  static PathList list;
  list.count = 0;
  list.cut = false;
  aid.pending_steps = 0;
  aid.disc = 0;
  aid.active = true;
  char value[INI_VALUE_SIZE];
  // Reads audioid.3.0, audioid.3.1 and so on, up to the first missing key.
  for (int i = 0; hu_key(value, nullptr, "audioid.3.%i", i); ++i) add_item(value, d, t, &list);
  if (list.cut)
    LOG(1, TAG, "More than %i files to announce, the rest is left out\n", AUDIO_ID_MAX_PATHS);
  if (list.count == 0) {
    // Nothing to say: the announcement is over before it began.
    queue_done();
    aid.active = false;
    return;
  }
  // One pending step per queued file, counted down by audio_id_step as each one finishes.
  aid.pending_steps = list.count;
  for (int i = 0; i < list.count; ++i) play_file(list.paths[i], i == 0 ? 0 : -1);
}

void audio_id_step() {
  if (aid.disc != 0) {
    if (run_steps() == AUDIO_ID_END) {
      aid.pending_steps = 0;
      aid.active = false;
    }
    return;
  }
  // Track list: each call counts down one file, and at zero the announcement ends.
  --aid.pending_steps;
  LOG(5, TAG, "%i steps left before Audio ID done\n", aid.pending_steps);
  if (aid.pending_steps < 1) {
    LOG(4, TAG, "Audio ID Done\n");
    // No AUDIO_ID_DONE is queued while the head unit is seeking.
    if (!hu.seeking) queue_done();
    aid.active = false;
    aid.pending_steps = 0;
  }
}

bool audio_id_running() { return aid.pending_steps > 0; }

// Clears the count and closes the pause channel but leaves `active` set, so the next disc
// announcement restarts at sequence 0.
void audio_id_suspend() {
  aid.pending_steps = 0;
  close_wait_channel();
}

void audio_id_cancel() {
  audio_id_suspend();
  aid.active = false;
}

// Closes the pause channel and advances a running announcement. It then sends any AUDIO_ID_DONE
// held back in hu.audio_id_done_pending.
void audio_id_pause_ended() {
  close_wait_channel();
  if (audio_id_running()) audio_id_step();
  if (hu.audio_id_done_pending) {
    queue_done();
    hu.audio_id_done_pending = false;
  }
}

int execute_audio_id_command(int sequence, int index, int disc, int track) {
  const char* tag = "execute_audio_id_command";
  char value[INI_VALUE_SIZE];
  if (!hu_key(value, nullptr, "audioid.%i.%i", sequence, index)) return AUDIO_ID_END;
  LOG(4, tag, "Step %i.%i: %s\n", sequence, index, value);
  if (begins_with(value, "PLAY")) {
    // A track of 0 plays track 1.
    int t = track == 0 ? 1 : track;
    int seconds;
    // "PLAY" followed by more than one character carries its own start second, e.g. "PLAY 30"
    // starts at 30. Otherwise playback resumes at resume_second, which is then cleared.
    if (strlen(value) > 5) {
      seconds = static_cast<int>(strtol(value + 4, nullptr, 10));
    } else {
      seconds = aid.resume_second;
      aid.resume_second = 0;
    }
    // When hu.ssa_head_unit is set, announcements are turned off around the play request and on
    // again after it.
    if (hu.ssa_head_unit) quil_mode(MSG_ANNOUNCE_OFF, 0);
    LOG(8, tag, "AudioID Play of %i/%i\n", disc, t);
    quil_play(disc, t, seconds);
    if (hu.ssa_head_unit) quil_mode(MSG_ANNOUNCE_ON, 0);
    return AUDIO_ID_GO_ON;
  }
  // END, SYNC and STOP act at once and let run_steps continue. The sound steps and WAIT return
  // AUDIO_ID_WAIT, so the walk stops until that ends.
  if (begins_with(value, "END")) {
    if (!hu.seeking) queue_done();
    return AUDIO_ID_GO_ON;
  }
  if (begins_with(value, "SYNC")) {
    send_sync();
    return AUDIO_ID_GO_ON;
  }
  if (begins_with(value, "STOP")) {
    quil_stop();
    return AUDIO_ID_GO_ON;
  }
  if (begins_with(value, "CURRENT")) {
    // CURRENT and BROWSING are skipped unless hu.extra_help is set; HELP always plays.
    if (!hu.extra_help) return AUDIO_ID_GO_ON;
    play_prompt("/dos/tts/cur%i.mp3", hu.browse_mode);
    return AUDIO_ID_WAIT;
  }
  if (begins_with(value, "BROWSING")) {
    if (!hu.extra_help) return AUDIO_ID_GO_ON;
    play_prompt(BROWSE_PROMPT, hu.browse_mode);
    return AUDIO_ID_WAIT;
  }
  if (begins_with(value, "HELP")) {
    play_prompt("/dos/tts/help%i.mp3", hu.browse_mode);
    return AUDIO_ID_WAIT;
  }
  if (begins_with(value, "TITLE")) {
    char name[32];
    // E.g. disc 2, track 5 plays "TTS.2.5".
    snprintf(name, sizeof name, "TTS.%i.%i", disc, track);
    play_file(name, 0);
    return AUDIO_ID_WAIT;
  }
  if (begins_with(value, "WAIT")) {
    start_wait(value + 4);
    return AUDIO_ID_WAIT;
  }
  // Any other value is played as a file path.
  play_file(value, 0);
  return AUDIO_ID_WAIT;
}

int start_wait(const char* text) {
  // Without the signal pipe no timer is armed; 0 is returned either way.
  if (!signal_pipe_open()) return 0;
  long seconds = strtol(text, nullptr, 10);
  long usec = 0;
  // The digits after the point are multiplied by 10000, so "1.5" gives 1 s and 50000 µs, and
  // "2.25" gives 2 s and 250000 µs.
  if (const char* point = strchr(text, '.')) usec = strtol(point + 1, nullptr, 10) * 10000;
  if (seconds < 0) seconds = 0;
  if (usec < 0) usec = 0;
  // Carries a fractional part of a second or more into the seconds, e.g. "0.150" gives 1500000 µs,
  // which becomes 1 s and 500000 µs.
  seconds += usec / 1000000;
  usec %= 1000000;
  LOG(10, "start_wait", "Sleep %li sec, %li usec\n", seconds, usec);
  itimerval timer;
  memset(&timer, 0, sizeof timer);
  timer.it_value.tv_sec = seconds;
  timer.it_value.tv_usec = usec;
  // A zero time would disarm the timer and the pause would never end.
  if (seconds == 0 && usec == 0) timer.it_value.tv_usec = 1;
  // One shot: it_interval stays zero, so SIGALRM comes once, routed by install_alarm_handler
  // through signal_to_pipe.
  setitimer(ITIMER_REAL, &timer, nullptr);
  return 0;
}

void install_alarm_handler() { signal_to_pipe(SIGALRM); }

void close_wait_channel() { signal_pipe_close(); }

void audio_id_reset() {
  close_wait_channel();
  // Back to the defaults, including last_browse_mode -1 and no resume position.
  aid = AudioIdState();
}
