#include "ucd/daemon/quild_connection.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "common/log.h"
#include "proto/client.h"
#include "proto/message.h"
#include "ucd/headunit/browse_modes.h"
#include "ucd/headunit/headunit_state.h"
#include "ucd/headunit/track_changes.h"
#include "ucd/link/link_protocol.h"

namespace {

constexpr const char* TAG = "main";
constexpr long RETRY_USEC = 1000000;

using Clock = std::chrono::steady_clock;

bool wanted = false;
Clock::time_point next_attempt;

bool connected() { return quil_event_fd() >= 0; }

// What the head unit's SESSION asked of quild, for a quild that started
// after it.
void restore_session() {
  if (const BrowseMode* view = hu.browse_mode != 0 ? browse_mode(hu.browse_mode) : nullptr)
    quil_mode(view->message, 0);
  if (hu.auto_stop) quil_mode(MSG_STOP_AT_DISC_END, 0);
  if (hu.ssa_head_unit) quil_mode(MSG_ANNOUNCE_ON, 0);
  if (hu.text_disabled) quil_disable_text();
  // A session that announced the old ISP codes had quild swap the channels.
  if (link_old_isp()) quil_mode(MSG_TOGGLE_SWAP_CHANNELS, 0);
}

}  // namespace

void quild_connect_at_startup() {
  if (getenv("uC_CONTROLL_OFF")) return;
  wanted = true;
  next_attempt = Clock::now() + std::chrono::microseconds(RETRY_USEC);
  if (quil_open(QUIL_OPEN_EVENTS)) return;
  LOG(2, TAG, "Retry connect to media daemon\n");
  sleep(2);
  if (quil_open(QUIL_OPEN_EVENTS)) return;
  fputs("Can't connect to media deamon, going into protocol only mode\n", stderr);
  quil_close_all();
}

long quild_reconnect_usec() {
  if (!wanted || connected()) return -1;
  auto left = std::chrono::duration_cast<std::chrono::microseconds>(next_attempt - Clock::now());
  return left.count() > 0 ? static_cast<long>(left.count()) : 0;
}

void quild_reconnect_if_due() {
  if (quild_reconnect_usec() != 0) return;
  next_attempt = Clock::now() + std::chrono::microseconds(RETRY_USEC);
  // The command connection of a quild that went away may look open: both
  // are made anew.
  quil_close_all();
  if (!quil_open(QUIL_OPEN_EVENTS)) {
    quil_close_all();
    return;
  }
  LOG(0, TAG, "Connected to media daemon again\n");
  restore_session();
}

void read_status_event() {
  int disc = 0, track = 0, seconds = 0;
  char text[MSG_TEXT_SIZE] = "";
  int state = quil_read_event(&disc, &track, &seconds, text);
  if (state < 0) return;
  handle_status_event(state, disc, track, seconds, text);
}
