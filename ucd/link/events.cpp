/*
 * Reads quild's status events and turns them into EOT, EOD, ATC or SYNC packets for the uC,
 * measured against the last reported position in ucd.last_disc, last_track and last_seconds.
 * send_atc and send_sync build the position packets byte by byte, splitting track and disc into
 * hundreds and remainder. send_atc also moves the last reported position to the new track. While
 * an Audio ID announcement runs, a stop or a single-file play goes to run_audio_id instead of the
 * rules. read_status_event is the entry point: it reads one event and hands it to
 * handle_status_event.
 */
#include "ucd/link/events.h"

#include <cstdint>
#include <cstdio>

#include "common/log.h"
#include "proto/client.h"
#include "proto/message.h"
#include "ucd/headunit/audio_id.h"
#include "ucd/headunit/headunit_state.h"
#include "ucd/link/link_protocol.h"
#include "ucd/link/packets.h"
#include "ucd/link/ucd_state.h"

namespace {

constexpr const char* TAG = "main";

// These split a number into two base-100 digits: 123 gives hi 1 and lo 23. From 25600 up, hi no
// longer fits its byte.
uint8_t hi(int n) { return static_cast<uint8_t>(n / 100); }
uint8_t lo(int n) { return static_cast<uint8_t>(n % 100); }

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
  int D = ucd.last_disc, T = ucd.last_track, S = ucd.last_seconds;
  // While an announcement runs, the stop goes to run_audio_id and no track rule is applied.
  if (audio_id_running()) {
    LOG(1, TAG, "Player stopped, continuing with Audio ID\n");
    run_audio_id(0, 0);
    return;
  }
  LOG(1, TAG, "All players stopped at %i/%i/%i, ne %i/%i/%i\n", d, t, s, D, T, S);
  // The menu.wait pause starts now that the prompt has ended. It is cleared so it runs once, and
  // it marks the Audio ID completion as pending.
  if (hu.pending_wait != 0) {
    char text[16];
    snprintf(text, sizeof text, "%i", hu.pending_wait);
    start_wait(text);
    hu.pending_wait = 0;
    hu.audio_id_done_pending = true;
  }
  bool first_track = t == 0 || t == 1;
  int target = 0;
  // Track 0 or 1 of the next disc, of disc 1 after the last disc, or of the same disc in
  // repeat-disc mode counts as the end of a disc. For example, last disc 5 of 5 and stopped at 1/1
  // gives target 1.
  if (D >= 1 && first_track && (d == D + 1 || (d == 1 && D == q.num_discs())))
    target = d;
  else if (first_track && d == D && q.play_mode() == MODE_REPEAT_DISC)
    target = D;
  if (target == 0) return;
  if (hu.force_atc)
    send_atc(target, t == 0 ? 1 : t);
  else
    queue_empty(EOD);
}

void playing_track(int d, int t, int s, Lazy& q) {
  int D = ucd.last_disc, T = ucd.last_track, S = ucd.last_seconds;
  LOG(1, TAG, "Now Playing %i/%i/%i after %i/%i/%i\n", d, t, s, D, T, S);
  bool moving = hu.random_active || hu.seeking;
  // A nonzero second is a bookmark, unless it continues the same already reported track that had a
  // nonzero second.
  if (s != 0 && !(S != 0 && d == D && t == T)) {
    LOG(2, TAG, "Got bookmark, sending SYNC\n");
    send_sync();
  } else if (!hu.force_atc) {
    // The next disc gives EOD and the next track gives EOT, but nothing is sent after track 0.
    // Random or seeking makes both fall through to ATC.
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

void send_atc(int disc, int track) {
  // The bytes are track hundreds, track remainder, disc hundreds, disc remainder, so disc 3 track
  // 12 gives 00 0C 00 03.
  uint8_t p[4] = {hi(track), lo(track), hi(disc), lo(disc)};
  link_enqueue(ATC, p);
  // What the head unit was told is where the next change is counted from.
  ucd.last_disc = disc;
  ucd.last_track = track;
  ucd.last_seconds = 0;
}

void send_sync() {
  int disc = 0, track = 0, seconds = 0;
  int state = quil_status(&disc, &track, &seconds, nullptr);
  // When the status call fails or reports a single file, the last reported disc and track are sent
  // at second 0.
  if (state < 0 || disc < 0 || track < 0) {
    disc = ucd.last_disc;
    track = ucd.last_track;
    seconds = 0;
  }
  // A nonzero saved position from entering the menus replaces the current second.
  if (hu.saved_position != 0) seconds = hu.saved_position;
  uint8_t flags = 0;
  // Only these four modes set a bit in the low nibble; any other mode sets none.
  switch (quil_get_mode()) {
    case MODE_RANDOM_DISC:
      flags |= 0x01;
      break;
    case MODE_RANDOM_ALL:
      flags |= 0x02;
      break;
    case MODE_REPEAT_TRACK:
      flags |= 0x04;
      break;
    case MODE_REPEAT_DISC:
      flags |= 0x08;
      break;
    default:
      break;
  }
  // Stopped, or refused, clears "playing"; a request that cannot be made
  // counts as playing.
  if (state != 0) flags |= 0x10;
  if (hu.extra_help) flags |= 0x20;
  if (hu.force_mag_random) flags |= 0x40;
  int browse = quil_get_browse_mode();
  // Minutes and seconds follow the place, so 125 seconds gives 2 and 5. Only the low byte of the
  // browse mode is kept.
  uint8_t p[8] = {hi(track), lo(track), hi(disc), lo(disc),
                  static_cast<uint8_t>(seconds / 60), static_cast<uint8_t>(seconds % 60),
                  flags, static_cast<uint8_t>(browse & 0xff)};
  link_enqueue(SYNC, p);
}

void handle_status_event(int playing, int d, int t, int s, const char* text) {
  Lazy q;
  if (!playing) {
    stopped(d, t, s, q);
  } else if (d < 1) {
    LOG(1, TAG, "Now Playing %s, %i\n", text ? text : "", s);
    if (audio_id_running()) run_audio_id(0, 0);
  } else {
    playing_track(d, t, s, q);
  }
  // Events during Audio ID, and single files, leave the last reported position unchanged.
  if (d > 0 && t > 0 && !audio_id_running()) {
    ucd.last_disc = d;
    ucd.last_track = t;
    ucd.last_seconds = s;
  }
}

void read_status_event() {
  int disc = 0, track = 0, seconds = 0;
  char text[MSG_TEXT_SIZE] = "";
  int state = quil_read_event(&disc, &track, &seconds, text);
  // A negative state means no event was read; it is dropped and the last position is not touched.
  if (state < 0) return;
  handle_status_event(state, disc, track, seconds, text);
}
