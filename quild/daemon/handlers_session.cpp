// Requests about the connection and the daemon itself: registrations,
// events, relay, status, modes, settings switches.
#include <cstdlib>
#include <cstring>

#include "common/log.h"
#include "common/settings.h"
#include "quild/daemon/clients.h"
#include "quild/daemon/dispatch.h"
#include "quild/daemon/providers.h"
#include "quild/daemon/signals.h"
#include "quild/daemon/state.h"
#include "quild/library/library.h"

namespace {

// Bytes of the request's text copied into each relayed record.
constexpr int RELAY_TEXT = 10;

void done(Message* m) { m->status = STATUS_DONE; }

// Per-connection settings are stored in the clients entry of the slot the request came in on.
void set_events(Message* m, int slot) {
  clients[slot].events = m->param;
  done(m);
}

// Only clears play.run; the reply still goes out done.
void quit(Message* m, int) {
  play.run = 0;
  done(m);
}

void register_pid(Message* m, int slot) {
  clients[slot].pid_tag = m->param;
  done(m);
}

void register_key(Message* m, int slot) {
  clients[slot].key = m->param;
  LOG(4, "dispatch", "Socket %i has MSG_ID %i\n", slot, m->param);
  done(m);
}

void relay(Message* m, int) {
  // The destination key is in param, and the sender's status field travels as the relayed record's
  // param; the sender gets done even when no connection matched.
  LOG(4, "dispatch", "Message for %i\n", m->param);
  Message out;
  memset(&out, 0, sizeof out);
  out.msg_id = MSG_RELAY;
  out.param = m->status;
  memcpy(out.text, m->text, RELAY_TEXT);
  // Only connections that registered a key take relayed records; a
  // destination key of 0 must not reach plain command connections.
  for (int i = 0; i < MAX_CLIENTS; ++i)
    if (clients[i].fd > 0 && clients[i].key != 0 && clients[i].key == m->param)
      client_send(i, out);
  done(m);
}

void register_disc(Message* m, int slot) {
  // provider_register answers 0 for a refusal; otherwise the disc number it assigned goes back in
  // disc.
  int32_t disc = provider_register(clients[slot].fd, m->disc, m->track, m->text);
  if (disc == 0) {
    m->status = STATUS_REFUSED;
    return;
  }
  m->disc = disc;
  done(m);
}

void get_modification(Message* m, int) {
  msg_set_text(m, play.modification);
  done(m);
}

void announce_on(Message* m, int) {
  play.announce = 1;
  done(m);
}

void announce_off(Message* m, int) {
  play.announce = 0;
  done(m);
}

// Toggled in the daemon's own environment; a running player is not restarted here.
void toggle_swap_channels(Message* m, int) {
  if (getenv("SWAP_CHANNELS"))
    unsetenv("SWAP_CHANNELS");
  else
    setenv("SWAP_CHANNELS", "1", 1);
  done(m);
}

void disable_text(Message* m, int) {
  // The force_text setting overrides the request and keeps titles on.
  if (ini_get_flag("/dos/quilrig.ini", nullptr, "force_text"))
    LOG(8, "dispatch", "Ignoring disable text\n");
  else
    keep_titles = false;
  done(m);
}

void reload(Message* m, int) {
  reload_library(false);
  done(m);
}

// A playing disc reports its position; a file alone reports disc and track -1 with its name;
// otherwise stopped. Seconds are cur_sec in every case.
void status(Message* m, int) {
  done(m);
  m->disc = play.cur_pl;
  m->track = play.cur_track;
  if (play.disc_playing == 1) {
    m->param = PLAYSTATE_DISC;
  } else if (play.child != 0) {
    m->param = PLAYSTATE_FILE;
    m->disc = -1;
    m->track = -1;
    msg_set_text(m, play.current_file);
  } else {
    m->param = PLAYSTATE_STOPPED;
  }
  m->seconds = play.cur_sec;
}

void get_mode(Message* m, int) {
  m->param = play.play_mode;
  done(m);
}

void get_browse_mode(Message* m, int) {
  // Reported as 0 to 3 for playlists, artists, genres and albums; alphabet mode and any other
  // value report 0.
  switch (play.browse_mode) {
    case BROWSE_ARTISTS: m->param = 1; break;
    case BROWSE_GENRES: m->param = 2; break;
    case BROWSE_ALBUMS: m->param = 3; break;
    default: m->param = 0;
  }
  done(m);
}

void stop_at_disc_end(Message* m, int) {
  play.stop_at_disc_end = 1;
  done(m);
}

// Sets disc and track only; seconds and playback are left as they are.
void set_position(Message* m, int) {
  play.cur_pl = m->disc;
  play.cur_track = m->track;
  done(m);
}

}  // namespace

const HandlerEntry session_handlers[] = {
    {MSG_SET_EVENTS, set_events},
    {MSG_QUIT, quit},
    {MSG_REGISTER_PID, register_pid},
    {MSG_REGISTER_KEY, register_key},
    {MSG_RELAY, relay},
    {MSG_REGISTER_DISC, register_disc},
    {MSG_GET_MODIFICATION, get_modification},
    {MSG_ANNOUNCE_ON, announce_on},
    {MSG_ANNOUNCE_OFF, announce_off},
    {MSG_TOGGLE_SWAP_CHANNELS, toggle_swap_channels},
    {MSG_DISABLE_TEXT, disable_text},
    {MSG_RELOAD_LIBRARY, reload},
    {MSG_STATUS, status},
    {MSG_GET_MODE, get_mode},
    {MSG_GET_BROWSE_MODE, get_browse_mode},
    {MSG_STOP_AT_DISC_END, stop_at_disc_end},
    {MSG_SET_POSITION, set_position},
    {0, nullptr},
};
