// The message dispatcher, fed arbitrary 536-byte records against the tiny
// library of fuzz_library.h, as two connected clients.
//
// The input starts with a 12-byte state header that sets the play state a
// session could have reached (see start_state), followed by whole records;
// a shorter tail is ignored. Each record is completed the way the server
// loop receives one (its text is terminated), dispatched for the client
// that the header chose, and must come back with a terminated text.
//
// No player may start in a fuzz target: MSG_PLAY, MSG_PLAY_FILE and
// MSG_ALPHA_MODE always start a player process (a fork and an exec per
// record), so they are skipped; the header sets the states they would
// leave (disc playing, alphabet mode). With no player running, MSG_STOP
// has nothing to stop, and its bookmark writer is not forked because a
// writer counts as still running (sync_pid is set). Everything else,
// reloading the library and MSG_QUIT included, is dispatched as is.
//
// Provider discs: a client that registers one is asked for titles and
// files over its socket; before each record every client socket holds a few
// answers (copies of the record), so a query is answered at once.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_library.h"
#include "fuzz/fuzz_support.h"
#include "proto/message.h"
#include "quild/daemon/clients.h"
#include "quild/daemon/dispatch.h"
#include "quild/daemon/programs.h"
#include "quild/daemon/providers.h"
#include "quild/daemon/state.h"
#include "quild/library/library.h"
#include "quild/library/library_internal.h"

namespace {

constexpr int FAKE_CLIENTS = 2;
constexpr int ANSWERS = 3;
constexpr size_t HEADER = 12;
constexpr const char* TRACKS_IDX = "/dos/data/tracks.idx";

// The daemon's end and our end of each client's connection.
int daemon_end[FAKE_CLIENTS] = {-1, -1};
int our_end[FAKE_CLIENTS] = {-1, -1};

void connect_client(int i) {
  if (our_end[i] >= 0) close(our_end[i]);
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv) != 0) abort();
  daemon_end[i] = sv[0];
  our_end[i] = sv[1];
  clients[i] = Client();
  clients[i].fd = daemon_end[i];
}

void drain(int fd) {
  char buf[4096];
  while (recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
  }
}

// Replaces what the daemon's ends hold by ANSWERS copies of `answer`, and
// reconnects a client that the daemon closed.
void prepare_clients(const Message& answer) {
  for (int i = 0; i < FAKE_CLIENTS; ++i) {
    if (clients[i].fd != daemon_end[i]) {
      // Closed by the daemon (its end is closed already).
      daemon_end[i] = -1;
      connect_client(i);
    }
    drain(daemon_end[i]);
    drain(our_end[i]);
    for (int k = 0; k < ANSWERS; ++k)
      if (send(our_end[i], &answer, sizeof answer, MSG_DONTWAIT | MSG_NOSIGNAL) != sizeof answer) break;
  }
}

int32_t pick(uint8_t b, std::initializer_list<int32_t> values) {
  return values.begin()[b % values.size()];
}

// The play state from the header: the modes, the position, the time marks
// and the switches a session may have set, with no player running.
//   0, 1, 2  browse mode, saved browse mode, play mode (picked from lists)
//   3, 4     disc and track (signed bytes)
//   5-6, 7-8 second reached, second at which the track ends (int16)
//   9        switches: 1 announce, 2 disc playing, 4 stop at disc end,
//            16 the second client sends, 32 the library has no tracks.idx
//   10, 11   end-of-disc track, alphabet step (signed bytes)
int start_state(const uint8_t* h) {
  play = PlayState();
  play.browse_mode = pick(h[0], {BROWSE_PLAYLISTS, BROWSE_ARTISTS, BROWSE_GENRES, BROWSE_ALBUMS, BROWSE_ALPHA});
  play.saved_browse_mode = pick(h[1], {0, BROWSE_PLAYLISTS, BROWSE_ARTISTS, BROWSE_GENRES, BROWSE_ALBUMS});
  play.play_mode = pick(h[2], {MODE_NORMAL, MODE_RANDOM_DISC, MODE_RANDOM_ALL, MODE_REPEAT_DISC, MODE_REPEAT_TRACK});
  play.cur_pl = static_cast<int8_t>(h[3]);
  play.cur_track = static_cast<int8_t>(h[4]);
  play.cur_sec = static_cast<int16_t>(h[5] | h[6] << 8);
  play.eot_sec = static_cast<int16_t>(h[7] | h[8] << 8);
  play.announce = h[9] & 1;
  play.disc_playing = (h[9] >> 1) & 1;
  play.stop_at_disc_end = (h[9] >> 2) & 1;
  play.eod_track = static_cast<int8_t>(h[10]);
  play.alpha_step = static_cast<int8_t>(h[11]);
  return (h[9] >> 4) & 1;  // the client that sends
}

bool starts_player(int32_t id) { return id == MSG_PLAY || id == MSG_PLAY_FILE || id == MSG_ALPHA_MODE; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_library_build();
  if (size < HEADER) return 0;
  if (data[9] & 32)
    fuzz_remove(TRACKS_IDX);
  else
    fuzz_write(TRACKS_IDX, fuzz_library_file(TRACKS_IDX));
  fuzz_library_restart();
  pl_init();
  providers_reset();
  clients_reset();
  for (int i = 0; i < FAKE_CLIENTS; ++i) {
    daemon_end[i] = -1;
    connect_client(i);
  }
  unsetenv("SWAP_CHANNELS");
  srandom(1);
  sync_pid = 1;
  int slot = start_state(data);

  for (size_t at = HEADER; at + sizeof(Message) <= size; at += sizeof(Message)) {
    Message m;
    memcpy(&m, data + at, sizeof m);
    m.text[MSG_TEXT_SIZE - 1] = '\0';
    if (starts_player(m.msg_id)) continue;
    prepare_clients(m);
    dispatch(&m, slot);
    FUZZ_CHECK(memchr(m.text, '\0', sizeof m.text) != nullptr);
    FUZZ_CHECK(play.child == 0);
  }
  for (int i = 0; i < FAKE_CLIENTS; ++i) {
    if (clients[i].fd == daemon_end[i]) close(daemon_end[i]);
    close(our_end[i]);
    daemon_end[i] = our_end[i] = -1;
  }
  clients_reset();
  providers_reset();
  return 0;
}
