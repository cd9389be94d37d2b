/*
 * Installs canned answers on a FakeQuild so that ucd's commands see a fixed four-disc library.
 * Each handler edits the request in place and sends it back with STATUS_DONE, deriving fields from
 * the disc and track the client sent.
 */
#include "tests/support/four_discs.h"

#include "proto/message.h"
#include "tests/support/fake_quild.h"

namespace {

const char* name_of(int disc, int track) {
  static const char* const names[] = {"AC/DC: \"Live\" <1979>?", "Unknown Artist", "a|b\\c*d",
                                      "A Title Of 25 Characters", ""};
  // The unsigned cast keeps the index in 0..4 for any sum. For example, disc 1, track 2 picks
  // index 3, the 24-character title.
  return names[static_cast<unsigned>(disc + track) % 5];
}

}  // namespace

void serve_four_discs(FakeQuild& q, int play_mode) {
  q.answer(MSG_GET_NUM_DISCS, STATUS_DONE, [](Message& m) { m.disc = 4; });
  q.answer(MSG_GET_NUM_TRACKS, STATUS_DONE, [](Message& m) { m.track = m.disc == 2 ? 0 : 12; });
  q.answer(MSG_STATUS, STATUS_DONE, [](Message& m) {
    m.disc = 3, m.track = 5, m.seconds = 42, m.param = PLAYSTATE_DISC;
  });
  q.answer(MSG_NEXT_TRACK, STATUS_DONE, [](Message& m) { m.track = m.track < 0 ? 4 : 6; });
  q.answer(MSG_GET_TRACK_LENGTH, STATUS_DONE, [](Message& m) { m.seconds = (m.track & 1) ? 185 : 0; });
  q.answer(MSG_GET_MODE, STATUS_DONE, [play_mode](Message& m) { m.param = play_mode; });
  for (int32_t id : {MSG_GET_DISC_NAME, MSG_GET_TRACK_TITLE, MSG_GET_TRACK_ARTIST, MSG_GET_TRACK_DB_TITLE,
                     MSG_GET_TRACK_GENRE, MSG_GET_TRACK_ALBUM, MSG_GET_TRACK_PLAYLIST, MSG_GET_TRACK_FILE})
    q.answer(id, STATUS_DONE, [](Message& m) { msg_set_text(&m, name_of(m.disc, m.track)); });
}
