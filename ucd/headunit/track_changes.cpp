/*
 * Turns each quild status event into an EOT, EOD, ATC or SYNC packet, or into none, by comparing
 * it with the position the head unit was told last. A stop can report the end of a disc. A play
 * can report the end of a track or disc, a bookmark or a jump. While Audio ID runs, a stop or a
 * single-file play advances it instead. After each event the told position moves to the event's
 * disc and track, unless Audio ID is running.
 */
#include "ucd/headunit/track_changes.h"

#include <cstdio>

#include "common/log.h"
#include "proto/client.h"
#include "proto/message.h"
#include "ucd/headunit/audio_id.h"
#include "ucd/headunit/headunit_state.h"
#include "ucd/headunit/told_position.h"
#include "ucd/link/link_protocol.h"
#include "ucd/packets/packet_types.h"

namespace {

constexpr const char* TAG = "main";

// The number of discs and the play mode, asked for only when a rule needs
// them, and at most once per event.
struct Lazy {
  int discs = 0, mode = 0;
  bool have_discs = false, have_mode = false;
  int num_discs() {
    if (!have_discs) discs = quil_get_num_discs(), have_discs = true;
    return discs;
  }
  int play_mode() {
    if (!have_mode) mode = quil_get_mode(), have_mode = true;
    return mode;
  }
};

void queue_empty(int type) { link_enqueue(type, nullptr); }

void stopped(int d, int t, int s, Lazy& q) {
  const ToldPosition& last = told_position();
  int D = last.disc, T = last.track, S = last.seconds;
  if (audio_id_running()) {
    LOG(1, TAG, "Player stopped, continuing with Audio ID\n");
    audio_id_step();
    return;
  }
  LOG(1, TAG, "All players stopped at %i/%i/%i, ne %i/%i/%i\n", d, t, s, D, T, S);
  // The pause armed by menu.wait starts now that the prompt has ended. It is cleared so it runs
  // only once, and it marks the Audio ID completion as pending.
  if (hu.pending_wait != 0) {
    char text[16];
    snprintf(text, sizeof text, "%i", hu.pending_wait);
    start_wait(text);
    hu.pending_wait = 0;
    hu.audio_id_done_pending = true;
  }
  bool first_track = t == 0 || t == 1;
  int target = 0;
  // Stopping on track 0 or 1 counts as the end of a disc in three cases: on the next disc, on disc
  // 1 after the last disc, or on the same disc in repeat-disc mode. For example, told disc 5 of 5
  // and stopped at 1/1 gives target 1.
  if (D >= 1 && first_track && (d == D + 1 || (d == 1 && D == q.num_discs())))
    target = d;
  else if (first_track && d == D && q.play_mode() == MODE_REPEAT_DISC)
    target = D;
  if (target == 0) return;
  // With force_atc the head unit gets the exact place, with track 0 sent as 1; otherwise it gets
  // an empty EOD.
  if (hu.force_atc)
    send_atc(target, t == 0 ? 1 : t);
  else
    queue_empty(EOD);
}

void playing_track(int d, int t, int s, Lazy& q) {
  const ToldPosition& last = told_position();
  int D = last.disc, T = last.track, S = last.seconds;
  LOG(1, TAG, "Now Playing %i/%i/%i after %i/%i/%i\n", d, t, s, D, T, S);
  bool moving = hu.random_active || hu.seeking;
  // A nonzero second is a bookmark, unless it continues the same track that was already told with
  // a nonzero second.
  if (s != 0 && !(S != 0 && d == D && t == T)) {
    LOG(2, TAG, "Got bookmark, sending SYNC\n");
    send_sync();
  } else if (!hu.force_atc) {
    // Track 1 of the next disc, or of disc 1 after the last disc, is an EOD. The next track on the
    // same disc is an EOT, and after track 0 nothing is sent. While random or seeking is active,
    // both of these fall through to ATC.
    if (t == 1 && !moving && (d == D + 1 || (d == 1 && D == q.num_discs()))) {
      queue_empty(EOD);
    } else if (d == D && t == T + 1 && !moving) {
      if (T > 0) queue_empty(EOT);
    } else if (d == D && t == T) {
      LOG(2, TAG, "Change to same track.\n");
      if (q.play_mode() == MODE_REPEAT_TRACK)
        queue_empty(EOT);
      else if (moving)
        send_atc(d, t);
      else if ((hu.sync_after_announce && T == 1) || s != 0)
        send_sync();
    } else {
      send_atc(d, t);
    }
  } else if ((d != D && t != T) || q.play_mode() == MODE_REPEAT_TRACK || moving) {
    LOG(4, TAG, "Requested only ARM_TRACK_CHANGES\n");
    send_atc(d, t);
  }
}

}  // namespace

void handle_status_event(int playing, int d, int t, int s, const char* text) {
  Lazy q;
  if (!playing) {
    stopped(d, t, s, q);
  } else if (d < 1) {
    LOG(1, TAG, "Now Playing %s, %i\n", text ? text : "", s);
    if (audio_id_running()) audio_id_step();
  } else {
    playing_track(d, t, s, q);
  }
  // Events during Audio ID leave the told position as it was, and single files (disc -1) never
  // move it.
  if (d > 0 && t > 0 && !audio_id_running()) position_told(d, t, s);
}
