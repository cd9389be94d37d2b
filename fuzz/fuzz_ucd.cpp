/*
 * Puts ucd back into its starting state before each fuzz input and checks the link's invariants
 * between steps. fuzz_ucd_restart clears the fake quild's logged requests, the settings cache, the
 * head-unit, position, update-mode, audio-id and settings-key state, then gives the link a fresh
 * in-memory uC and reopens the command connection.
 */
#include "fuzz/fuzz_ucd.h"

#include <memory>

#include "common/settings.h"
#include "fuzz/fuzz_support.h"
#include "proto/client.h"
#include "proto/message.h"
#include "tests/support/fake_quild.h"
#include "tests/support/four_discs.h"
#include "ucd/firmware/update_mode.h"
#include "ucd/headunit/audio_id.h"
#include "ucd/headunit/headunit_state.h"
#include "ucd/headunit/settings_keys.h"
#include "ucd/headunit/told_position.h"
#include "ucd/link/link_protocol.h"
#include "ucd/packets/packet_types.h"

MemoryUc uc;

namespace {

// The fake quild, started on first use in the fuzz root and kept for the
// run. Repeat-track play mode reaches the event rules' EOT-on-repeat path.
FakeQuild& quild() {
  static FakeQuild* q = [] {
    fuzz_root();
    FakeQuild* f = new FakeQuild;
    serve_four_discs(*f, MODE_REPEAT_TRACK);
    install_alarm_handler();
    return f;
  }();
  return *q;
}

}  // namespace

void fuzz_ucd_restart(bool old_isp) {
  // Calling quild() first makes the fake daemon exist before quil_open connects to it.
  quild().forget_requests();
  ini_flush();
  hu = HeadUnitState();
  told_position_reset();
  set_update_mode(UPDATE_NONE);
  audio_id_reset();
  settings_keys_reset();
  uc = MemoryUc();
  uc.legacy = old_isp;
  link_init(memory_port(&uc), LinkHooks{});
  link_set_old_isp(old_isp);
  quil_open(0);
}

void fuzz_check_link() {
  LinkStatus st = link_status();
  FUZZ_CHECK(st.fill >= 0 && st.fill <= LINK_RECEIVE_SIZE);
  FUZZ_CHECK(st.parse >= 0 && st.parse <= st.fill);
  FUZZ_CHECK(st.queued >= 0 && st.queued <= LINK_QUEUE_SLOTS);
  if (st.queued > 0) {
    uint8_t head[LINK_SLOT_SIZE];
    int framed = link_queued_frame(0, head);
    // A queued frame holds at least two bytes, and its first byte must give a non-negative payload
    // length under the current ISP codes.
    FUZZ_CHECK(framed >= 2 && packet_payload_length(head[0], link_old_isp()) >= 0);
    FUZZ_CHECK(st.send_position >= 0 && st.send_position <= framed);
  }
}
