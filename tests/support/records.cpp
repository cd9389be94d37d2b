/*
 * Builds a record for tests: zero-filled, status done, the given numbers set, and the text stored
 * through msg_set_text.
 */
#include "tests/support/records.h"

#include <cstring>

Message make_msg(int32_t id, int32_t disc, int32_t track, int32_t seconds, int32_t param,
                 const char* text) {
  Message m;
  memset(&m, 0, sizeof m);
  m.msg_id = id;
  m.status = STATUS_DONE;
  m.disc = disc;
  m.track = track;
  m.seconds = seconds;
  m.param = param;
  msg_set_text(&m, text);
  return m;
}
