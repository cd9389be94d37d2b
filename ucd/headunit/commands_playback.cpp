// Playback commands of the head unit: play, stop, modes, random, seek, the
// queries for counts, lengths and texts.
#include "ucd/headunit/commands.h"

#include "common/log.h"
#include "proto/client.h"
#include "proto/message.h"
#include "ucd/headunit/audio_id.h"
#include "ucd/headunit/browse_modes.h"
#include "ucd/headunit/display_text.h"
#include "ucd/headunit/headunit_state.h"
#include "ucd/headunit/told_position.h"
#include "ucd/link/link_protocol.h"
#include "ucd/packets/packet_fields.h"
#include "ucd/packets/packet_types.h"

namespace {

constexpr const char* TAG = "processpack";

void stop() { quil_stop(); }

// With the forced magazine setting, RANDOM_ON and RANDOM_PRESS shuffle the whole library instead
// of the disc; the MAG variants always do.
int random_message() { return hu.force_mag_random ? MSG_RANDOM_ALL : MSG_RANDOM_DISC; }

// After RANDOM_PRESS and MAG_RANDOM_PRESS.
void step_to_next() {
  // The current place is handed by address; send_atc then reports whatever hu.cur_disc and
  // hu.cur_track hold.
  quil_next_track(&hu.cur_disc, &hu.cur_track);
  // With auto stop the next track is only chosen and reported, not played, and the position is not
  // queried.
  if (!hu.auto_stop) {
    quil_play(hu.cur_disc, hu.cur_track, 0);
    refresh_position();
  }
  send_atc(hu.cur_disc, hu.cur_track);
}

// RANDOM_FORWARD and RANDOM_REVERSE.
void move(bool forward) {
  // Reverse differs from forward only in this -1 handed to quil_next_track as the current track.
  if (!forward) hu.cur_track = -1;
  if (hu.auto_stop) {
    // Under auto stop the player is stopped and the next track is only chosen.
    stop();
    quil_next_track(&hu.cur_disc, &hu.cur_track);
  } else {
    quil_next_track(&hu.cur_disc, &hu.cur_track);
    quil_play(hu.cur_disc, hu.cur_track, 0);
    refresh_position();
  }
  if (forward) LOG(4, TAG, "Current|Next track %i/%i\n", hu.cur_disc, hu.cur_track);
  send_atc(hu.cur_disc, hu.cur_track);
}

}  // namespace

void refresh_position() { quil_status(&hu.cur_disc, &hu.cur_track, &hu.cur_second, nullptr); }

void cancel_audio_id() {
  if (audio_id_running()) audio_id_cancel();
}

void clear_waits() {
  hu.pending_wait = 0;
  hu.audio_id_done_pending = false;
}

void reply(int type) { link_enqueue(type, nullptr); }

void cmd_query_total_tracks(const uint8_t* p) {
  int disc = pair_value(p);
  LOG(0, TAG, "Got Query total tracks %i\n", disc);
  int n = quil_get_num_tracks(disc);
  // With suppression on, an empty disc reports one track, e.g. 0 becomes 1.
  if (n == 0 && hu.zero_response_suppression) n = 1;
  // The count, then the disc's pair as asked.
  uint8_t r[4] = {0, 0, p[0], p[1]};
  // The count fills the first pair; bytes 2 and 3 echo the disc pair of the query.
  put_pair(r, n);
  link_enqueue(TOTAL_TRACKS, r);
}

void cmd_query_total_discs(const uint8_t*) {
  LOG(0, TAG, "Got Query total disc\n");
  uint8_t r[2];
  put_pair(r, quil_get_num_discs());
  link_enqueue(TOTAL_DISCS, r);
}

void cmd_req_track_length(const uint8_t* p) {
  Place at = read_place(p);
  int disc = at.disc, track = at.track;
  LOG(0, TAG, "Got Request track length of %i/%i\n", disc, track);
  int length = quil_get_track_length(disc, track);
  // The place as asked, then the time.
  uint8_t r[6] = {p[0], p[1], p[2], p[3], 0, 0};
  // A known length goes out as minutes and seconds; otherwise, with suppression on or a file
  // present, 0xff minutes and 59 seconds; else both stay zero.
  if (length >= 1) {
    put_time(r + AT_MINUTES, length);
  } else if (hu.zero_response_suppression || quil_get_track_file(disc, track)) {
    // Unknown length: the head unit shows the longest time it can.
    r[AT_MINUTES] = 0xff;
    r[AT_SECONDS] = 59;
  }
  link_enqueue(TRACK_LENGTH, r);
  // The log shows the length quil returned, e.g. 0 or below, not the time that was sent.
  LOG(2, TAG, "Writing track length of %i\n", length);
}

void cmd_play(const uint8_t* p) {
  Place at = read_place(p);
  int disc = at.disc, track = at.track;
  int second = read_time(p + AT_MINUTES);
  LOG(0, TAG, "Got Play %i/%i/%i\n", disc, track, second);
  cancel_audio_id();
  clear_waits();
  // PLAY ends a seek and drops the position saved on entering the menus, so SYNC no longer reports
  // it.
  hu.seeking = false;
  hu.saved_position = 0;
  // The current place is taken before the range check, so a rejected PLAY still moves it.
  hu.cur_disc = disc;
  hu.cur_track = track;
  hu.cur_second = second;
  LOG(2, TAG, "Current position %i/%i/%i\n", hu.cur_disc, hu.cur_track, hu.cur_second);
  int discs = quil_get_num_discs();
  // The disc must lie from 1 to the disc count; track 1 passes without asking the track count.
  // E.g. with 3 discs, disc 4 gets PACKET_ERROR.
  bool ok = disc >= 1 && disc <= discs && (track == 1 || track <= quil_get_num_tracks(disc));
  if (ok) {
    quil_play(disc, track, second);
    // Recorded as the place told to the head unit only after the player was asked to play it.
    position_told(disc, track, second);
  } else {
    LOG(0, TAG, "ERROR: Disk/Track out of range!!!!\n");
    reply(PACKET_ERROR);
  }
}

void cmd_stop(const uint8_t*) {
  LOG(0, TAG, "Got Stop\n");
  cancel_audio_id();
  clear_waits();
  stop();
  refresh_position();
}

void cmd_repeat_track(const uint8_t*) {
  LOG(0, TAG, "Got Repeat Track\n");
  quil_mode(MSG_REPEAT_TRACK, 0);
}

void cmd_repeat_disc(const uint8_t*) {
  LOG(0, TAG, "Got Repeat Disk\n");
  quil_mode(MSG_REPEAT_DISC, 0);
}

void cmd_repeat_off(const uint8_t*) {
  LOG(0, TAG, "Got Repeat Off\n");
  quil_mode(MSG_NORMAL_MODE, 0);
  // Normal mode also ends random, so the flag is cleared here too.
  hu.random_active = false;
}

void cmd_random_on(const uint8_t* p) {
  LOG(0, TAG, "Got Random On\n");
  Place at = read_place(p + AT_RANDOM_PLACE);
  // The place from the payload is set before the mode switch; p[0] goes along as the mode's
  // argument.
  quil_set_position(at.disc, at.track);
  quil_mode(random_message(), p[0]);
  hu.random_active = true;
}

void cmd_mag_random_on(const uint8_t* p) {
  LOG(0, TAG, "Got Mag Random On\n");
  Place at = read_place(p + AT_RANDOM_PLACE);
  quil_set_position(at.disc, at.track);
  quil_mode(MSG_RANDOM_ALL, p[0]);
  hu.random_active = true;
}

void cmd_random_press(const uint8_t* p) {
  LOG(0, TAG, "Got Random Press\n");
  stop();
  quil_mode(random_message(), p[0]);
  step_to_next();
  hu.random_active = true;
}

void cmd_mag_random_press(const uint8_t* p) {
  LOG(0, TAG, "Got Mag Random Press\n");
  stop();
  quil_mode(MSG_RANDOM_ALL, p[0]);
  step_to_next();
  hu.random_active = false;
}

void cmd_random_forward(const uint8_t*) {
  LOG(0, TAG, "Got Random Forward\n");
  move(true);
}

void cmd_random_reverse(const uint8_t*) {
  LOG(0, TAG, "Got Random Reverse\n");
  move(false);
}

void cmd_random_off(const uint8_t*) {
  LOG(0, TAG, "Got Random Off\n");
  quil_mode(MSG_RANDOM_OFF, 0);
  hu.random_active = false;
}

void cmd_begin_seek(const uint8_t* p) {
  int kind = p[0];
  LOG(0, TAG, "Got Begin Seek %i\n", kind);
  // Every kind stops playback first; kinds above 3 do nothing more.
  stop();
  switch (kind) {
    case 0:
      quil_play_file("/dos/tts/beep3.wav", 0);
      break;
    case 1:
      quil_play_file("/dos/tts/beep4.wav", 0);
      break;
    case 2:
    case 3:
      // Kinds 2 and 3 leave Audio ID active but with nothing pending, and switch to the alpha
      // mode, 2 passing 1 and 3 passing -1.
      audio_id_suspend();
      quil_mode(MSG_ALPHA_MODE, kind == 2 ? 1 : -1);
      hu.seeking = true;
      break;
    default:
      break;
  }
}

void cmd_end_seek(const uint8_t*) {
  LOG(0, TAG, "Got End Seek\n");
  hu.seeking = false;
  stop();
  // Read after stopping, so send_atc reports where the seek left the player.
  refresh_position();
  send_atc(hu.cur_disc, hu.cur_track);
}

void cmd_audio_id(const uint8_t* p) {
  Place at = read_place(p);
  int disc = at.disc, track = at.track;
  LOG(0, TAG, "Got Audio ID - %i/%i\n", disc, track);
  clear_waits();
  refresh_position();
  // The fresh position stays unless a disc announcement names another disc, which becomes current
  // at track 1. E.g. playing 2/5, AUDIO_ID 3/0 gives 3/1, while 2/0 keeps 2/5.
  if (track == 0 && disc != hu.cur_disc) {
    hu.cur_disc = disc;
    hu.cur_track = 1;
  }
  // Disc 0 names nothing to announce: it moves a running announcement on
  // (or ends one that has nothing pending) as a step event does.
  if (disc == 0)
    audio_id_step();
  else if (track == 0)
    audio_id_announce_disc(disc);
  else
    audio_id_announce_track(disc, track);
}

void cmd_direct_track_text(const uint8_t* p) {
  Place at = read_place(p);
  LOG(0, TAG, "Got Direct Track Text - %i/%i\n", at.disc, at.track);
  // A null title goes out as empty text, since write_text turns null into an empty string.
  write_text(quil_get_track_title(at.disc, at.track), TEXT_KIND_TRACK);
}

void cmd_direct_disc_text(const uint8_t* p) {
  int disc = pair_value(p);
  LOG(0, TAG, "Got Direct Disc Text - %i\n", disc);
  const char* name = quil_get_disc_name(disc);
  write_text(name ? name : "", TEXT_KIND_DISC);
}

void cmd_play_loopfile(const uint8_t*) {
  LOG(0, TAG, "Got Play Loopfile\n");
  quil_play_file(".loop", 0);
}

void cmd_sync_request(const uint8_t*) {
  LOG(0, TAG, "Got Sync request\n");
  send_sync();
}

void cmd_play_mode(const uint8_t* p) {
  // A mode the head unit should not send selects the playlists.
  const BrowseMode* view = browse_mode(p[0]);
  if (!view) view = browse_mode(0);
  LOG(0, TAG, "%s", view->log);
  quil_mode(view->message, 0);
  // The raw byte is stored, so an unknown mode of 7 is kept as 7 although the playlist view was
  // selected.
  hu.browse_mode = p[0];
  refresh_position();
  // A negative place after the view change stops playback and reads the position again before it
  // is reported.
  if (hu.cur_disc < 0 || hu.cur_track < 0) {
    stop();
    refresh_position();
  }
  send_atc(hu.cur_disc, hu.cur_track);
}
