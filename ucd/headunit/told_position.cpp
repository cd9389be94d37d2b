/*
 * Keeps the position the head unit was last told and sends the two packets that tell it. ATC moves
 * that position to the new track at second 0. SYNC reports quild's current position, mode flags
 * and browse mode, and falls back to the told position when quild gives none. The position itself
 * stays private here; other code reads it with told_position() and updates it with
 * position_told().
 */
#include "ucd/headunit/told_position.h"

#include <cstdint>

#include "proto/client.h"
#include "proto/message.h"
#include "ucd/headunit/headunit_state.h"
#include "ucd/link/link_protocol.h"
#include "ucd/packets/packet_fields.h"
#include "ucd/packets/packet_types.h"

namespace {

ToldPosition told;

// The SYNC flags byte of a play mode.
uint8_t mode_flags(int mode) {
  // Only these four modes have a bit; any other mode sends none.
  switch (mode) {
    case MODE_RANDOM_DISC:
      return 0x01;
    case MODE_RANDOM_ALL:
      return 0x02;
    case MODE_REPEAT_TRACK:
      return 0x04;
    case MODE_REPEAT_DISC:
      return 0x08;
    default:
      return 0;
  }
}

}  // namespace

const ToldPosition& told_position() { return told; }

void position_told(int disc, int track, int seconds) {
  told.disc = disc;
  told.track = track;
  told.seconds = seconds;
}

void told_position_reset() { told = ToldPosition(); }

void send_atc(int disc, int track) {
  uint8_t p[4];
  put_place(p, disc, track);
  link_enqueue(ATC, p);
  position_told(disc, track, 0);
}

void send_sync() {
  int disc = 0, track = 0, seconds = 0;
  int state = quil_status(&disc, &track, &seconds, nullptr);
  // When the status call fails or reports a single file (negative disc or track), the told disc
  // and track are sent at second 0.
  if (state < 0 || disc < 0 || track < 0) {
    disc = told.disc;
    track = told.track;
    seconds = 0;
  }
  // A nonzero saved position, the second at which the menus were entered, replaces any current
  // second.
  if (hu.saved_position != 0) seconds = hu.saved_position;
  uint8_t flags = mode_flags(quil_get_mode());
  // Stopped, or refused, clears "playing"; a request that cannot be made
  // counts as playing.
  if (state != 0) flags |= 0x10;
  if (hu.extra_help) flags |= 0x20;
  if (hu.force_mag_random) flags |= 0x40;
  int browse = quil_get_browse_mode();
  uint8_t p[8];
  put_place(p, disc, track);
  put_time(p + AT_MINUTES, seconds);
  p[AT_SYNC_FLAGS] = flags;
  // Only the low byte of the browse mode is sent.
  p[AT_SYNC_BROWSE] = static_cast<uint8_t>(browse & 0xff);
  link_enqueue(SYNC, p);
}
