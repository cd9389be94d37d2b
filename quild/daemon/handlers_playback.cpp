// Requests that change what plays: play, stop, single files, the position
// reports of the player, next/previous, play modes, browse modes and the
// alphabet mode.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "common/device_root.h"
#include "common/log.h"
#include "common/settings.h"
#include "quild/daemon/clients.h"
#include "quild/daemon/dispatch.h"
#include "quild/daemon/programs.h"
#include "quild/daemon/state.h"
#include "quild/daemon/view.h"
#include "quild/library/library.h"
#include "quild/playback/player.h"
#include "quild/playback/track_order.h"

namespace {

constexpr const char* SETTINGS = "/dos/quilrig.ini";
// While this marker file exists, the first play starts the help file named in the settings instead
// of the start-up sound; the marker is removed after that one use.
constexpr const char* SSA_HELP_MARKER = "/dos/playssahelp";
// Upper bound on the steps next_random_all takes past entries of discs with bookmarks, so an order
// made only of such discs still ends.
constexpr int BOOKMARK_SKIPS = 10000;

void done(Message* m) { m->status = STATUS_DONE; }

void set_position(int32_t disc, int32_t track, int32_t sec) {
  play.cur_pl = disc;
  play.cur_track = track;
  play.cur_sec = sec;
}

// Goes through fork_bmk_sync, which drops the write while an earlier bookmark writer still runs.
void save_bookmark(const char* tag) {
  LOG(5, tag, "Writing Bookmark %i/%i/%i\n", play.cur_pl, play.cur_track, play.cur_sec);
  fork_bmk_sync(play.cur_pl, play.cur_track, play.cur_sec);
}

// The entry at index i of the random order, 0 outside it.
int32_t rand_entry(int32_t i) {
  // randarray is read as a 0-terminated list; the size check also makes a missing terminator read
  // as the end.
  if (i < 0 || static_cast<size_t>(i) >= play.randarray.size()) return 0;
  return play.randarray[static_cast<size_t>(i)];
}

// Index of the last entry before the terminator; -1 for an empty order.
int32_t rand_last() {
  // For an order {7, 3, 9, 0} the loop stops at i = 3 and 2 is returned.
  int32_t i = 0;
  while (rand_entry(i) != 0) ++i;
  return i - 1;
}

// Position set by MSG_PLAY; true when a found bookmark moved it.
bool choose_position(int32_t disc, int32_t track, int32_t sec) {
  // Leaving random-within-disc for another disc drops the order and returns to normal play; no
  // bookmark is read on this path.
  if (play.play_mode == MODE_RANDOM_DISC && has_randarray() && disc != play.cur_pl) {
    free_randarray();
    play.play_mode = MODE_NORMAL;
    // Starting the new disc from its beginning: the step from track 0 lands
    // on its first track.
    bool from_start = track <= 1 && sec == 0;
    set_position(disc, from_start ? 0 : track, sec);
    if (from_start) increment_track();
    return false;
  }
  if (has_randarray()) {
    set_position(disc, track, sec);
    // In random-within-disc the order holds track numbers, so the track is searched directly; in
    // random-all it holds combined entries made by random_all_entry; any other mode gives -1 and
    // skips the search.
    int32_t want = play.play_mode == MODE_RANDOM_DISC  ? track
                   : play.play_mode == MODE_RANDOM_ALL ? random_all_entry(disc, track)
                                                       : -1;
    if (want >= 0) {
      int32_t i = 0;
      while (rand_entry(i) != 0 && rand_entry(i) != want) ++i;
      // cur_rand is set one past the found entry, as next_random_* leave it: track 9 at index 2
      // gives 3. A track not in the order gives 0, so the next step starts at the front.
      play.cur_rand = rand_entry(i) == 0 ? 0 : i + 1;
      LOG(2, "dispatch", "cur_rand = %i, next = %i\n", play.cur_rand, rand_entry(play.cur_rand));
    }
    LOG(2, "dispatch", "Will now play %i/%i\n", play.cur_pl, play.cur_track);
    return false;
  }
  if ((disc != play.cur_pl && track == 1) || view_num_tracks(disc) == 0) track = 0;
  // The mode switches only on a change of disc; the bookmark branch below runs whatever mode this
  // sets.
  if (disc != play.cur_pl && disc_forces_random(disc)) play.play_mode = MODE_RANDOM_DISC;
  // Bookmarks are read only after the first play, on a change of disc, in the playlist view, and
  // for discs that have them enabled.
  if (!play.first_play && disc != play.cur_pl && bookmarks_enabled(disc) &&
      play.browse_mode == BROWSE_PLAYLISTS) {
    set_position(disc, track, sec);
    int bt = 0, bs = 0;
    if (read_bookmark(disc, &bt, &bs)) {
      play.cur_track = bt;
      play.cur_sec = bs;
      LOG(5, "dispatch", "Found bookmark of %i/%i/%i\n", disc, bt, bs);
      // True only when the bookmark differs from the request: asking for 4/3/0 and finding track
      // 5, second 120 gives true.
      return bt != track || bs != sec;
    }
    return false;
  }
  set_position(disc, track, sec);
  return false;
}

// The first MSG_PLAY may start a start-up sound or the help file first.
void start_startup_file() {
  struct stat st;
  // Without the help marker, the start-up sound comes from the settings file or, when unset or
  // empty there, from the profile; with neither, nothing starts and the disc plays directly.
  if (dev_stat(SSA_HELP_MARKER, &st) != 0) {
    char sound[INI_VALUE_SIZE] = "";
    if (ini_get(SETTINGS, nullptr, "startup_sound", sound) != 0 || sound[0] == '\0')
      snprintf(sound, sizeof sound, "%s", profile_startup_sound());
    if (sound[0] == '\0') return;
    play.cur_sec = 0;
    start_mp3player(sound);
    // Makes play_request queue the disc behind this file instead of starting it.
    play.startfile_pending = 1;
    return;
  }
  play.cur_sec = 0;
  char help[INI_VALUE_SIZE] = "";
  bool started = false;
  if (ini_get(SETTINGS, nullptr, "ssahelpfile", help) == 0 && help[0]) {
    start_mp3player(help);
    started = true;
  }
  // The marker is removed and the drive flushed, so the help file plays only this once.
  dev_unlink(SSA_HELP_MARKER);
  sync();
  // Without a help file nothing was started to queue the disc behind.
  play.startfile_pending = started ? 1 : 0;
}

void play_request(Message* m, int slot) {
  int32_t disc = m->disc, track = m->track, sec = m->seconds;
  // Paired with release_events before the handler returns.
  hold_events(slot);
  // The outgoing disc's bookmark is saved before its position is overwritten, only in normal play
  // in the playlist view and only when a different disc is asked for.
  if (play.browse_mode == BROWSE_PLAYLISTS && play.disc_playing == 1 && disc != play.cur_pl &&
      play.play_mode == MODE_NORMAL && bookmarks_enabled(play.cur_pl))
    save_bookmark("dispatch");
  // A running disc or file is stopped first, except a pending start-up file, which is left to
  // finish.
  if (play.disc_playing == 1 || play.child != 0) {
    play.disc_playing = 0;
    if (play.startfile_pending != 1) stop_mp3player();
  }
  play.disc_playing = 1;
  // Playing leaves alphabet mode for the view it was entered from.
  if (play.browse_mode == BROWSE_ALPHA) play.browse_mode = play.saved_browse_mode;
  // The end-of-disc stop track belongs to the old disc, so a change of disc clears it.
  if (play.eod_track != 0 && disc != play.cur_pl) {
    play.eod_track = 0;
    LOG(8, "dispatch", "Clearing EOD stop marker\n");
  }
  // A bookmark that moves the start: the requester learns the position
  // from the start event like everybody else.
  if (choose_position(disc, track, sec)) release_events();

  // Kept because start_startup_file sets cur_sec to 0 for the start-up file; the disc's seconds
  // are restored or queued from this copy.
  int32_t requested_sec = play.cur_sec;
  if (play.first_play) {
    play.first_play = 0;
    start_startup_file();
  }
  // The disc goes into the play queue as a PLAYd<disc>t<track>s<sec> entry to run when the
  // start-up file ends, e.g. PLAYd4t2s30 for disc 4, track 2, second 30; disc_playing stays 0
  // meanwhile.
  if (play.startfile_pending == 1) {
    play.disc_playing = 0;
    play.startfile_pending = 0;
    char entry[64];
    snprintf(entry, sizeof entry, "PLAYd%it%is%i", play.cur_pl, play.cur_track, requested_sec);
    LOG(8, "dispatch", "Queueing %s for end of startfile\n", entry);
    play_queue_push(entry);
  } else {
    play.cur_sec = requested_sec;
    start_mp3player(nullptr);
  }
  release_events();
  done(m);
}

void stop_request(Message* m, int slot) {
  hold_events(slot);
  play.disc_playing = 0;
  // In alphabet mode cur_track holds the chosen letter's character code ('m' is 109), so stopping
  // selects the first artist or genre starting with that letter and returns to the saved view at
  // its track 1.
  if (play.browse_mode == BROWSE_ALPHA) {
    char letter[2] = {static_cast<char>(play.cur_track), '\0'};
    LOG(8, "dispatch", "Status alpha, match %s\n", letter);
    int found = 0;
    if (play.saved_browse_mode == BROWSE_ARTISTS || play.saved_browse_mode == BROWSE_GENRES) {
      int view = play.saved_browse_mode == BROWSE_ARTISTS ? VIEW_ARTISTS : VIEW_GENRES;
      // When no category starts with the letter, the current disc is kept.
      m->disc = category_find_prefix(view, letter, &found) > 0 ? found : play.cur_pl;
    } else {
      m->disc = play.cur_pl;
    }
    set_position(m->disc, 1, 0);
    play.browse_mode = play.saved_browse_mode;
  }
  stop_mp3player();
  // Saved after the player stopped, only in normal play in the playlist view.
  if (play.browse_mode == BROWSE_PLAYLISTS && play.play_mode == MODE_NORMAL &&
      bookmarks_enabled(play.cur_pl))
    save_bookmark("dispatch");
  release_events();
  done(m);
}

void play_file_request(Message* m, int slot) {
  hold_events(slot);
  // A negative seconds value asks to queue the file behind what plays; with no player child
  // running it starts at once from second 0.
  if (m->seconds < 0) {
    if (play.child != 0) {
      LOG(1, "dispatch", "Queueing file %s\n", m->text);
      play_queue_push(m->text);
    } else {
      LOG(1, "dispatch", "Start %s instead of queue\n", m->text);
      play.cur_sec = 0;
      // snprintf cuts a name longer than current_file and always ends it with a terminator.
      snprintf(play.current_file, sizeof play.current_file, "%s", m->text);
      start_mp3player(play.current_file);
    }
  } else {
    // Otherwise the file starts at the given second, replacing whatever plays.
    play.cur_sec = m->seconds;
    snprintf(play.current_file, sizeof play.current_file, "%s", m->text);
    if (play.disc_playing == 1 || play.child != 0) {
      play.disc_playing = 0;
      stop_mp3player();
    }
    LOG(5, "dispatch", "Playing file %s\n", play.current_file);
    start_mp3player(play.current_file);
  }
  release_events();
  done(m);
}

// Position report from the player: m->seconds is on the scale of track_start, and eot_sec holds
// the start of the following track (0 when none is watched). With track 2 at 180 s, track 3 at 400
// s and eot_sec 400, a report of 405 moves to track 3, sets eot_sec to the start of track 4 and,
// in the playlist view, leaves cur_sec 5.
void set_time(Message* m, int) {
  done(m);
  play.cur_sec = m->seconds;
  bool playlists = play.browse_mode == BROWSE_PLAYLISTS;
  if (play.eot_sec != 0 && m->seconds >= play.eot_sec) {
    // The int64 sum and clamp_int32 keep the increment from overflowing the track number.
    play.cur_track = clamp_int32(int64_t{play.cur_track} + 1);
    play.eot_sec = track_start(play.cur_pl, clamp_int32(int64_t{play.cur_track} + 1));
    // Only the playlist view broadcasts the change, as a MSG_STATUS record with seconds counted
    // from the new track.
    if (playlists) {
      Message e;
      memset(&e, 0, sizeof e);
      e.msg_id = MSG_STATUS;
      e.status = STATUS_DONE;
      e.disc = play.cur_pl;
      e.track = play.cur_track;
      e.seconds = clamp_int32(int64_t{play.cur_sec} - track_start(play.cur_pl, play.cur_track));
      broadcast_status(e);
    }
  }
  // In the playlist view cur_sec is kept relative to the current track; other views keep the
  // reported value.
  if (playlists) play.cur_sec = clamp_int32(int64_t{play.cur_sec} - track_start(play.cur_pl, play.cur_track));
}

void next_random_disc(Message* m, bool previous) {
  // Builds an order on first use; its entries are track numbers of the current disc.
  if (!has_randarray()) randomize_disk();
  m->disc = play.cur_pl;
  int32_t last = rand_last();
  if (last < 0) {
    // A disc without tracks: nothing to step to.
    m->track = 0;
    return;
  }
  if (previous) {
    // cur_rand points one past the current entry, so cur_rand - 2 is the entry before it; at the
    // front (cur_rand 1 gives -1) it wraps to the last entry.
    int32_t i = play.cur_rand - 2;
    if (i < 0 || i > last) i = last;
    m->track = rand_entry(i);
    LOG(3, "dispatch", "Prev Track is %i/%i, cur_rand=%i\n", m->disc, m->track, i);
    play.cur_rand = i + 1;
  } else {
    // At the terminator the step wraps to the first entry: order {7, 3, 9} with cur_rand 3 returns
    // 7 and leaves cur_rand 1.
    if (rand_entry(play.cur_rand) == 0) play.cur_rand = 0;
    m->track = rand_entry(play.cur_rand);
    LOG(3, "dispatch", "Next Track is %i/%i, cur_rand=%i\n", m->disc, m->track, play.cur_rand);
    play.cur_rand += 1;
  }
  // cur_rand stays just after the entry returned, also when that is the
  // last one (the next step wraps to index 0 when it reads the terminator):
  // setting it back to 0 there made the previous step after a wrap land on
  // the same entry again and again.
}

// Each entry combines a disc and a track: the disc is the entry divided by RANDOM_ALL_BASE, the
// track the remainder.
void next_random_all(Message* m, bool previous) {
  if (!has_randarray()) randomize_all();
  int32_t last = rand_last();
  if (last < 0) {
    m->disc = play.cur_pl;
    m->track = 0;
    return;
  }
  int32_t e = 0;
  // Entries on discs with bookmarks are passed over, up to BOOKMARK_SKIPS steps; if every step
  // lands on such a disc the last entry reached is returned.
  for (int n = 0; n < BOOKMARK_SKIPS; ++n) {
    if (previous) {
      int32_t i = play.cur_rand - 2;
      if (i < 0 || i > last) i = last;
      e = rand_entry(i);
      LOG(3, "dispatch", "Prev Track %i, cur_rand=%i\n", e, i);
      play.cur_rand = i + 1;
    } else {
      if (rand_entry(play.cur_rand) == 0) play.cur_rand = 0;
      e = rand_entry(play.cur_rand);
      LOG(3, "dispatch", "Next Track %i, cur_rand=%i\n", e, play.cur_rand);
      play.cur_rand += 1;
    }
    // As in random-within-disc mode, cur_rand stays after the entry.
    if (!bookmarks_enabled(e / RANDOM_ALL_BASE)) break;
  }
  m->disc = e / RANDOM_ALL_BASE;
  m->track = e % RANDOM_ALL_BASE;
}

void next_track(Message* m, int) {
  done(m);
  // A negative track asks for the previous track; the answer goes back in the record's disc and
  // track, and nothing starts playing here.
  bool previous = m->track < 0;
  switch (play.play_mode) {
    case MODE_RANDOM_DISC:
      next_random_disc(m, previous);
      break;
    case MODE_RANDOM_ALL:
      next_random_all(m, previous);
      break;
    case MODE_REPEAT_TRACK:
      // Repeat-track answers with the current track in both directions.
      m->disc = play.cur_pl;
      m->track = play.cur_track;
      break;
    // Every other mode wraps around the disc: with 12 tracks, previous from 1 gives 12 and next
    // from 12 gives 1.
    default: {
      int32_t count = view_num_tracks(play.cur_pl);
      m->disc = play.cur_pl;
      if (previous)
        m->track = play.cur_track < 2 ? count : play.cur_track - 1;
      else
        m->track = int64_t{play.cur_track} + 1 > count ? 1 : play.cur_track + 1;
    }
  }
}

void random_disc(Message* m, int) {
  LOG(5, "dispatch", "quild - in randdisk\n");
  // The request's disc field is the seed, so the same value gives the same order.
  srandom(static_cast<unsigned>(m->disc));
  free_randarray();
  randomize_disk();
  play.play_mode = MODE_RANDOM_DISC;
  LOG(5, "dispatch", "quild - out of randdisk\n");
  play.eod_track = 0;
  done(m);
}

void random_all(Message* m, int) {
  srandom(static_cast<unsigned>(m->disc));
  free_randarray();
  randomize_all();
  play.play_mode = MODE_RANDOM_ALL;
  play.eod_track = 0;
  done(m);
}

void normal_mode(Message* m, int) {
  play.play_mode = MODE_NORMAL;
  free_randarray();
  done(m);
}

void repeat_mode(Message* m, int) {
  // The message id itself is stored as the play mode.
  play.play_mode = m->msg_id;
  free_randarray();
  play.eod_track = 0;
  done(m);
}

const char* not_found_text(int view) {
  switch (view) {
    case VIEW_ARTISTS: return "Couldn't find track in artists\n";
    case VIEW_GENRES: return "Couldn't find track in genre\n";
    case VIEW_ALBUMS: return "Couldn't find track in albums\n";
    default: return "Couldn't find track in playlists\n";
  }
}

void browse(Message* m, int) {
  // As in repeat_mode, the message id itself is the browse mode.
  int32_t mode = m->msg_id;
  if (mode != play.browse_mode) {
    int from = view_of_mode(play.browse_mode);
    int to = view_of_mode(mode);
    int disc = 0, track = 0;
    // The position is carried into the new view when map_position finds it there; otherwise it
    // falls back to 1/1.
    if (map_position(from, play.cur_pl, play.cur_track, to, &disc, &track)) {
      play.cur_pl = disc;
      play.cur_track = track;
    } else {
      LOG(1, "dispatch", "%s", not_found_text(to));
      play.cur_pl = 1;
      play.cur_track = 1;
    }
    play.browse_mode = mode;
  }
  // Outside the playlist view a position past track 1 becomes the end-of-disc stop track:
  // switching to artists at track 4 sets eod_track 4.
  if (mode == BROWSE_PLAYLISTS) {
    play.eod_track = 0;
  } else if (play.cur_track >= 2) {
    play.eod_track = play.cur_track;
    LOG(8, "dispatch", "Setting EOD track to %i\n", play.eod_track);
  } else {
    play.eod_track = 0;
  }
  if (mode == BROWSE_ALBUMS) LOG(9, "dispatch", "Match %s\n", view_track_file(play.cur_pl, play.cur_track));
  done(m);
}

void alpha_mode(Message* m, int) {
  // Ignored in the playlist view.
  if (play.browse_mode == BROWSE_PLAYLISTS) return;
  done(m);
  play.alpha_step = m->disc;
  // Already in alphabet mode: only the direction changes, so the mode to
  // return to is kept.
  if (play.browse_mode == BROWSE_ALPHA) return;
  if (play.browse_mode == BROWSE_ALBUMS) {
    LOG(8, "dispatch", "Into Artist scan mode\n");
  } else {
    // From artists or genres the scan starts at the first letter of the current category's name,
    // clamped to a to z: "Blues" gives 'b' and "80s" gives 'a'.
    const char* name = category_name(view_of_mode(play.browse_mode), play.cur_pl);
    int c = tolower(static_cast<unsigned char>(name[0]));
    if (c < 'a') c = 'a';
    if (c > 'z') c = 'z';
    play.cur_track = c;
    LOG(8, "dispatch", "Into Alphabet mode, start with %c\n", c);
  }
  play.saved_browse_mode = play.browse_mode;
  play.browse_mode = BROWSE_ALPHA;
  play.eod_track = 0;
  // The prompt follows at once: no "stopped" record (whose track would be
  // the letter's code) goes out in between.
  if (play.child != 0) {
    play.disc_playing = 0;
    stop_mp3player(false);
  }
  play.disc_playing = 1;
  start_mp3player(nullptr);
}

}  // namespace

// repeat_mode and browse each serve several messages and tell them apart by the message id.
const HandlerEntry playback_handlers[] = {
    {MSG_PLAY, play_request},
    {MSG_STOP, stop_request},
    {MSG_PLAY_FILE, play_file_request},
    {MSG_SET_TIME, set_time},
    {MSG_NEXT_TRACK, next_track},
    {MSG_RANDOM_DISC, random_disc},
    {MSG_RANDOM_ALL, random_all},
    {MSG_RANDOM_OFF, normal_mode},
    {MSG_NORMAL_MODE, normal_mode},
    {MSG_REPEAT_DISC, repeat_mode},
    {MSG_REPEAT_TRACK, repeat_mode},
    {MSG_BROWSE_PLAYLISTS, browse},
    {MSG_BROWSE_ARTISTS, browse},
    {MSG_BROWSE_GENRES, browse},
    {MSG_BROWSE_ALBUMS, browse},
    {MSG_ALPHA_MODE, alpha_mode},
    {0, nullptr},
};
