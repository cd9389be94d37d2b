#include "ucd/daemon/main_loop.h"

#include <chrono>
#include <csignal>
#include <sys/select.h>
#include <unistd.h>

#include "common/log.h"
#include "common/signal_pipe.h"
#include "proto/client.h"
#include "ucd/daemon/companion.h"
#include "ucd/daemon/daemon_state.h"
#include "ucd/daemon/quild_connection.h"
#include "ucd/firmware/board.h"
#include "ucd/headunit/audio_id.h"
#include "ucd/headunit/dispatch.h"
#include "ucd/headunit/headunit_state.h"
#include "ucd/headunit/session.h"
#include "ucd/headunit/told_position.h"
#include "ucd/link/link_protocol.h"
#include "ucd/packets/packet_types.h"

namespace {

constexpr const char* TAG = "main";

enum class Wait { block, link, pong, reconnect };

using Clock = std::chrono::steady_clock;
Clock::time_point pong_due = Clock::now();

void restart_pong_interval() { pong_due = Clock::now() + std::chrono::microseconds(ucd.auto_pong_usec); }

long pong_due_in_usec() {
  auto left = std::chrono::duration_cast<std::chrono::microseconds>(pong_due - Clock::now()).count();
  return left > 0 ? static_cast<long>(left) : 0;
}

void activity_hook(bool on) {
  board_activity(on);
  if (on) companion_check();
}

void acknowledged_hook(int type) { acknowledged_packet(type); }

// A track change the uC's own packet pushed off the line is told again, as
// a SYNC once that packet has been handled: the position quild reports then
// is never stale, whatever the uC's packet changed.
bool position_owed = false;
void track_change_blocked_hook() { position_owed = true; }

void time_out(Wait waited) {
  if (waited == Wait::pong) {
    LOG(3, TAG, "Auto PONG\n");
    link_enqueue(PONG, nullptr);
    return;
  }
  link_time_out();
}

void receive_packets() {
  for (;;) {
    LinkPacket packet;
    LinkEvent got = link_receive_step(&packet);
    if (got == LinkEvent::nothing) break;
    if (got == LinkEvent::packet) {
      processpack(packet.type, packet.payload);
    } else {
      // An acknowledgement that used up the bytes read ends the pass as the
      // bytes' end would: asking the driver again costs a call per packet.
      LinkStatus st = link_status();
      if (st.parse >= st.fill) break;
    }
  }
  if (position_owed) {
    position_owed = false;
    LOG(1, TAG, "Telling the position again after a collision\n");
    send_sync();
  }
}

// The signal pipe: SIGALRM ends a pause of Audio ID or of the menus.
void serve_signals() {
  for (int signo; (signo = signal_pipe_next()) >= 0;) {
    if (signo == SIGALRM) {
      audio_id_pause_ended();
      return;  // the pipe is closed now
    }
  }
}

}  // namespace

LinkHooks ucd_link_hooks() {
  LinkHooks h;
  h.activity = activity_hook;
  h.acknowledged = acknowledged_hook;
  h.track_change_blocked = track_change_blocked_hook;
  return h;
}

void main_pass() {
  quild_reconnect_if_due();
  fd_set set;
  FD_ZERO(&set);
  int serial = ucd.serial_fd;
  FD_SET(serial, &set);
  int top = serial;
  int event = quil_event_fd();
  if (event > 0) {
    FD_SET(event, &set);
    if (event > top) top = event;
  }
  int wake = signal_pipe_fd();
  if (wake >= 0) {
    FD_SET(wake, &set);
    if (wake > top) top = wake;
  }
  // Time-outs: the link's own waits first; else the auto-pong interval,
  // which only a whole interval without any wake-up ends (the reconnection
  // timer's wake-ups don't count).
  Wait waited = Wait::block;
  long usec = link_timeout_usec();
  if (usec >= 0) {
    waited = Wait::link;
  } else if (hu.auto_pong) {
    waited = Wait::pong;
    usec = pong_due_in_usec();
  }
  long reconnect = quild_reconnect_usec();
  if (reconnect >= 0 && (waited == Wait::block || reconnect < usec)) {
    waited = Wait::reconnect;
    usec = reconnect;
  }
  timeval tv;
  tv.tv_sec = usec / 1000000;
  tv.tv_usec = usec % 1000000;
  int r = select(top + 1, &set, nullptr, nullptr, waited == Wait::block ? nullptr : &tv);
  if (r < 0) {
    LOG(8, TAG, "Select interrupted by signal\n");
    return;
  }
  if (waited != Wait::reconnect || r > 0) restart_pong_interval();
  if (r == 0) {
    if (waited != Wait::reconnect) time_out(waited);
    return;
  }
  if (event > 0 && FD_ISSET(event, &set)) {
    LOG(3, TAG, "Data from quild\n");
    read_status_event();
  }
  if (FD_ISSET(serial, &set)) {
    long before = link_bytes_read();
    receive_packets();
    if (link_bytes_read() == before) {
      // Readable with nothing to read: the line hung up (a pseudo-terminal
      // whose other side closed). Don't spin on it.
      LOG(1, TAG, "Serial line readable but empty\n");
      usleep(100000);
    }
  }
  if (wake >= 0 && FD_ISSET(wake, &set)) serve_signals();
  // An acknowledgement just came in: the next byte goes out in this pass.
  // (The next select() would time out at once and do the same; a byte from
  // the uC that comes meanwhile is handled by the wait states as usual.)
  if (link_send_due()) link_send_step();
}

void main_loop() {
  for (;;) main_pass();
}
