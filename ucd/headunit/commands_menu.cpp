// The feature-menu keys of the head unit.
#include "ucd/headunit/commands.h"

#include "common/log.h"
#include "proto/client.h"
#include "ucd/headunit/headunit_state.h"
#include "ucd/headunit/menus.h"
#include "ucd/link/link_protocol.h"
#include "ucd/packets/packet_types.h"

namespace {

constexpr const char* TAG = "processpack";

// The second at which the user left the music for the menus, reported by
// SYNC until the next PLAY. Asked for right now: the position known from
// the last command may be minutes old.
void save_position() {
  if (hu.saved_position != 0) return;
  int disc = 0, track = 0, second = 0;
  if (quil_status(&disc, &track, &second, nullptr) > 0 && disc > 0)
    hu.saved_position = second;
  else
    hu.saved_position = hu.cur_second;
}

}  // namespace

void cmd_enter_feature(const uint8_t*) {
  LOG(0, TAG, "Got Enter feature\n");
  save_position();
  quil_stop();
  hu.current_menu = 0;
  uint8_t r[1] = {static_cast<uint8_t>(feature_numitems(0))};
  link_enqueue(MENU_ITEMS, r);
}

void cmd_menu_select(const uint8_t* p) {
  LOG(0, TAG, "Got Selected Menu Item %i\n", p[0]);
  save_position();
  cancel_audio_id();
  clear_waits();
  menu_display(hu.current_menu, p[0], hu.auto_stop);
}

void cmd_menu_descend(const uint8_t* p) {
  LOG(0, TAG, "Got Menu Descend at Item %i\n", p[0]);
  save_position();
  cancel_audio_id();
  clear_waits();
  hu.current_menu = menu_action(p[0]);
}

void cmd_menu_ascend(const uint8_t* p) {
  LOG(0, TAG, "Got Menu Ascend to Item %i\n", p[0]);
  hu.current_menu = menu_ascend(hu.current_menu);
}
