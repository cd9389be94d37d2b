#include "proto/client.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "common/device_root.h"
#include "common/log.h"
#include "proto/message.h"

namespace {

// The media daemon runs as root or as this process's user: a server of any
// other user on the socket is an impostor that took the name first. It is
// told once (while it stays) and never talked to; the caller tries again
// later, as when no daemon answers.
bool server_trusted(int fd) {
  static long told_uid = -1;
  struct ucred peer;
  socklen_t len = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && len == sizeof peer &&
      (peer.uid == 0 || peer.uid == geteuid())) {
    told_uid = -1;
    return true;
  }
  long uid = len == sizeof peer ? static_cast<long>(peer.uid) : -2;
  if (uid != told_uid)
    LOG(-2, "quil_open", "The server on %s runs as user %ld, not trusted\n", QUIL_SOCKET, uid);
  told_uid = uid;
  return false;
}

struct Connections {
  int command = -1;
  int event = -1;
  int provider = -1;
  int relay = -1;
  int32_t relay_key = 0;
};
Connections conn;

// How long disabling events waits for the stream to go quiet.
constexpr int DRAIN_QUIET_MS = 500;

Message request(int32_t id, int32_t disc = 0, int32_t track = 0, int32_t seconds = 0) {
  Message m;
  memset(&m, 0, sizeof m);
  m.msg_id = id;
  m.disc = disc;
  m.track = track;
  m.seconds = seconds;
  return m;
}

void close_fd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

bool send_record(int fd, const Message& m) {
  const char* p = reinterpret_cast<const char*>(&m);
  size_t done = 0;
  while (done < sizeof m) {
    ssize_t n = send(fd, p + done, sizeof m - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Reads one whole record, however the stream splits it. False at the end of
// the stream, on an error, or when the stream ends inside a record; `m` is
// then unchanged.
bool read_record(int fd, Message* m) {
  Message in;
  char* p = reinterpret_cast<char*>(&in);
  size_t got = 0;
  while (got < sizeof in) {
    ssize_t n = recv(fd, p + got, sizeof in - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  *m = in;
  return true;
}

// Sends `m` and replaces it by the reply. When either step fails the record
// stays the request with status 0, so the caller reads it as not done.
bool exchange(int fd, Message* m) {
  if (send_record(fd, *m) && read_record(fd, m)) return true;
  m->status = 0;
  return false;
}

// A record's text need not be terminated on the wire.
void copy_text(char* out, const Message& m) {
  size_t n = strnlen(m.text, sizeof m.text - 1);
  memcpy(out, m.text, n);
  out[n] = '\0';
}

bool register_pid(int fd) {
  Message m = request(MSG_REGISTER_PID);
  m.param = static_cast<int32_t>(getpid()) + 1000;
  return exchange(fd, &m);
}

// A new connection registered with this process's tag, or -1.
int connect_registered() {
  int fd = quil_connect();
  if (fd < 0) return -1;
  if (!register_pid(fd)) {
    close(fd);
    return -1;
  }
  return fd;
}

bool set_events(int fd, int32_t on) {
  Message m = request(MSG_SET_EVENTS);
  m.param = on;
  return exchange(fd, &m);
}

// The event connection: registered for events first, then with the tag.
int connect_events() {
  int fd = quil_connect();
  if (fd < 0) return -1;
  // The process id first: once events are on, an event may follow the
  // answer at any time and must not be taken for the answer of a request.
  if (!register_pid(fd) || !set_events(fd, 1)) {
    close(fd);
    return -1;
  }
  return fd;
}

// Fills the outputs from a status record; see quil_status.
int decode_status(const Message& m, int* disc, int* track, int* seconds, char* text) {
  if (m.status != STATUS_DONE) {
    if (disc) *disc = 0;
    if (track) *track = 0;
    if (seconds) *seconds = 0;
    return 0;
  }
  if (m.disc <= 0) {
    if (disc) *disc = -1;
    if (track) *track = -1;
    if (text) copy_text(text, m);
  } else {
    if (disc) *disc = m.disc;
    if (track) *track = m.track;
  }
  if (seconds) *seconds = m.seconds;
  return m.param != PLAYSTATE_STOPPED ? 1 : 0;
}

bool command_closed() { return conn.command < 0; }

// A request on the command connection; the reply replaces it. Failures are
// left to the status the record ends with.
void ask(Message* m) { exchange(conn.command, m); }

// A command answered by done or refused: 1 / 0, -1 while closed.
int command(Message m) {
  if (command_closed()) return -1;
  ask(&m);
  return m.status == STATUS_DONE ? 1 : 0;
}

// A text query: the call's buffer, or null when refused or closed.
const char* text_query(char* buf, Message m) {
  if (command_closed()) return nullptr;
  ask(&m);
  if (m.status != STATUS_DONE) return nullptr;
  copy_text(buf, m);
  return buf;
}

// A database text query: refused gives the fallback (in the buffer too).
const char* db_text_query(char* buf, int32_t id, int track, const char* fallback) {
  if (command_closed()) return nullptr;
  Message m = request(id, 0, track);
  ask(&m);
  if (m.status == STATUS_DONE)
    copy_text(buf, m);
  else
    snprintf(buf, MSG_TEXT_SIZE, "%s", fallback);
  return buf;
}

// An integer query: `field` of the reply when done, else `refused`.
int int_query(Message m, int32_t Message::*field, int refused) {
  if (command_closed()) return -1;
  ask(&m);
  return m.status == STATUS_DONE ? m.*field : refused;
}

}  // namespace

// --- Connections ---------------------------------------------------------

int quil_connect() {
  sockaddr_un addr;
  memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (!dev_path_buf(QUIL_SOCKET, addr.sun_path, sizeof addr.sun_path)) return -1;
  // Close-on-exec: programs this process starts must not hold quild's
  // connections open after it has gone.
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  if (!server_trusted(fd)) {
    close(fd);
    errno = EACCES;
    return -1;
  }
  return fd;
}

int quil_open(int flags) {
  if (conn.command < 0) {
    conn.command = connect_registered();
    if (conn.command < 0) return 0;
  }
  if ((flags & QUIL_OPEN_EVENTS) && conn.event < 0) {
    conn.event = connect_events();
    if (conn.event < 0) return 0;
  }
  return 1;
}

int quil_enable_events() {
  if (conn.event < 0) return 0;
  if (!set_events(conn.event, 1)) {
    close_fd(&conn.event);
    return 0;
  }
  return 1;
}

int quil_disable_events() {
  if (conn.event < 0) return 0;
  // The first record back may be an event sent before quild saw the
  // request; whatever it is, the drain below takes the rest.
  if (!set_events(conn.event, 0)) {
    close_fd(&conn.event);
    return 0;
  }
  for (;;) {
    pollfd p = {conn.event, POLLIN, 0};
    int r = poll(&p, 1, DRAIN_QUIET_MS);
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) return 1;
    Message discard;
    if (r < 0 || !read_record(conn.event, &discard)) {
      close_fd(&conn.event);
      return 0;
    }
  }
}

int quil_read_event(int* disc, int* track, int* seconds, char* text) {
  if (conn.event < 0) return -1;
  Message m;
  if (!read_record(conn.event, &m)) {
    close_fd(&conn.event);
    return -1;
  }
  if (m.msg_id != MSG_STATUS || m.status != STATUS_DONE) return -1;
  return decode_status(m, disc, track, seconds, text);
}

int quil_close() {
  close_fd(&conn.command);
  return 1;
}

void quil_close_all() {
  close_fd(&conn.command);
  close_fd(&conn.event);
  close_fd(&conn.provider);
  close_fd(&conn.relay);
  conn.relay_key = 0;
}

int quil_event_fd() { return conn.event; }
int quil_provider_fd() { return conn.provider; }
int quil_relay_fd() { return conn.relay; }

// --- Provider role -------------------------------------------------------

int quil_register_disc(int slot, int num_tracks, const char* name) {
  if (conn.provider < 0) {
    conn.provider = connect_registered();
    if (conn.provider < 0) return -1;
  }
  Message m = request(MSG_REGISTER_DISC, slot, num_tracks);
  msg_set_text(&m, name);
  if (!exchange(conn.provider, &m)) {
    close_fd(&conn.provider);
    return -1;
  }
  // A query that quild sent before this reply is no registration.
  return (m.msg_id == MSG_REGISTER_DISC && m.status == STATUS_DONE) ? m.disc : 0;
}

int quil_read_query(int* disc, int* track) {
  if (conn.provider < 0) return -1;
  Message m;
  if (!read_record(conn.provider, &m)) {
    close_fd(&conn.provider);
    return -1;
  }
  if (disc) *disc = m.disc;
  if (track) *track = m.track;
  return m.msg_id;
}

namespace {

int answer(int32_t id, const char* text) {
  if (conn.provider < 0) return -1;
  Message m = request(id);
  m.status = STATUS_DONE;
  msg_set_text(&m, text);
  if (!send_record(conn.provider, m)) {
    close_fd(&conn.provider);
    return -1;
  }
  return 1;
}

}  // namespace

int quil_answer_title(const char* title) { return answer(MSG_PROVIDER_GET_TITLE, title); }
int quil_answer_file(const char* path) { return answer(MSG_PROVIDER_GET_FILE, path); }

// --- Relay role ----------------------------------------------------------

int quil_open_relay(int32_t key) {
  if (conn.relay >= 0) return 1;
  int fd = quil_connect();
  if (fd < 0) return 0;
  conn.relay_key = key;
  // The process id first: once the key is known, relayed records may come.
  Message m = request(MSG_REGISTER_KEY);
  m.param = key;
  if (!register_pid(fd) || !exchange(fd, &m)) {
    close(fd);
    return 0;
  }
  conn.relay = fd;
  return 1;
}

int quil_send_relay(int32_t to_key, const char* message) {
  if (command_closed()) return -1;
  Message m = request(MSG_RELAY);
  m.status = conn.relay_key;
  m.param = to_key;
  snprintf(m.text, QUIL_RELAY_TEXT + 1, "%s", message ? message : "");
  if (!exchange(conn.command, &m)) return 0;
  return m.status == STATUS_DONE ? 1 : 0;
}

int quil_read_relay(int32_t* from_key, char* message) {
  if (conn.relay < 0) return -1;
  Message m;
  if (!read_record(conn.relay, &m)) {
    close_fd(&conn.relay);
    return -1;
  }
  if (from_key) *from_key = m.param;
  if (message) {
    size_t n = strnlen(m.text, QUIL_RELAY_TEXT);
    memcpy(message, m.text, n);
    message[n] = '\0';
  }
  return 1;
}

// --- Requests on the command connection ----------------------------------

int quil_get_num_discs() { return int_query(request(MSG_GET_NUM_DISCS), &Message::disc, -1); }

int quil_get_num_tracks(int disc) {
  if (command_closed()) return -1;
  Message m = request(MSG_GET_NUM_TRACKS, disc);
  ask(&m);
  return m.track;
}

#define QUIL_TEXT_CALL(name, id)                            \
  const char* name(int disc, int track) {                   \
    static char buf[MSG_TEXT_SIZE];                         \
    return text_query(buf, request(id, disc, track));       \
  }
QUIL_TEXT_CALL(quil_get_track_file, MSG_GET_TRACK_FILE)
QUIL_TEXT_CALL(quil_get_track_artist, MSG_GET_TRACK_ARTIST)
QUIL_TEXT_CALL(quil_get_track_db_title, MSG_GET_TRACK_DB_TITLE)
QUIL_TEXT_CALL(quil_get_track_genre, MSG_GET_TRACK_GENRE)
QUIL_TEXT_CALL(quil_get_track_comment, MSG_GET_TRACK_COMMENT)
QUIL_TEXT_CALL(quil_get_track_playlist, MSG_GET_TRACK_PLAYLIST)
QUIL_TEXT_CALL(quil_get_track_album, MSG_GET_TRACK_ALBUM)
#undef QUIL_TEXT_CALL

const char* quil_get_disc_name(int disc) {
  static char buf[MSG_TEXT_SIZE];
  return text_query(buf, request(MSG_GET_DISC_NAME, disc));
}

const char* quil_get_modification() {
  static char buf[MSG_TEXT_SIZE];
  return text_query(buf, request(MSG_GET_MODIFICATION));
}

const char* quil_get_track_title(int disc, int track) {
  static char buf[MSG_TEXT_SIZE];
  buf[0] = '\0';
  if (command_closed()) return buf;
  const char* text = text_query(buf, request(MSG_GET_TRACK_TITLE, disc, track));
  if (!text) buf[0] = '\0';
  return buf;
}

int quil_get_track_length(int disc, int track) {
  if (command_closed()) return 0;
  return int_query(request(MSG_GET_TRACK_LENGTH, disc, track), &Message::seconds, 0);
}

int quil_status(int* disc, int* track, int* seconds, char* text) {
  if (command_closed()) return -1;
  Message m = request(MSG_STATUS);
  if (!exchange(conn.command, &m)) {
    close_fd(&conn.command);
    return -1;
  }
  if (m.msg_id != MSG_STATUS) return -1;
  return decode_status(m, disc, track, seconds, text);
}

int quil_next_track(int* disc, int* track) {
  if (command_closed()) return -1;
  Message m = request(MSG_NEXT_TRACK, disc ? *disc : 0, track ? *track : 0);
  if (!exchange(conn.command, &m)) {
    close_fd(&conn.command);
    return 0;
  }
  if (m.msg_id != MSG_NEXT_TRACK) return 0;
  bool done = m.status == STATUS_DONE;
  if (disc) *disc = done ? m.disc : 0;
  if (track) *track = done ? m.track : 0;
  return done ? 1 : 0;
}

int quil_play(int disc, int track, int seconds) {
  return command(request(MSG_PLAY, disc, track, seconds));
}

int quil_play_file(const char* path, int seconds) {
  if (command_closed()) return -1;
  // A shortened path would name another file.
  if (!path || strlen(path) >= static_cast<size_t>(MSG_TEXT_SIZE)) return 0;
  Message m = request(MSG_PLAY_FILE, 0, 0, seconds);
  msg_set_text(&m, path);
  return command(m);
}

int quil_set_position(int disc, int track) { return command(request(MSG_SET_POSITION, disc, track)); }
int quil_set_time(int seconds) { return command(request(MSG_SET_TIME, 0, 0, seconds)); }
int quil_stop() { return command(request(MSG_STOP)); }
int quil_quit() { return command(request(MSG_QUIT)); }
int quil_disable_text() { return command(request(MSG_DISABLE_TEXT)); }
int quil_reload_library() { return command(request(MSG_RELOAD_LIBRARY)); }
int quil_mode(int32_t msg_id, int32_t arg) { return command(request(msg_id, arg)); }

int quil_get_mode() { return int_query(request(MSG_GET_MODE), &Message::param, 0); }
int quil_get_browse_mode() { return int_query(request(MSG_GET_BROWSE_MODE), &Message::param, 0); }

int quil_get_db_num_tracks() { return int_query(request(MSG_GET_DB_NUM_TRACKS), &Message::disc, -1); }
int quil_db_query_60(int number) { return command(request(MSG_DB_QUERY_60, 0, number)); }

#define QUIL_DB_TEXT_CALL(name, id, fallback)          \
  const char* name(int track) {                        \
    static char buf[MSG_TEXT_SIZE];                    \
    return db_text_query(buf, id, track, fallback);    \
  }
QUIL_DB_TEXT_CALL(quil_get_db_file, MSG_GET_DB_FILE, "/dev/null")
QUIL_DB_TEXT_CALL(quil_get_db_artist, MSG_GET_DB_ARTIST, "Unknown Artist")
QUIL_DB_TEXT_CALL(quil_get_db_title, MSG_GET_DB_TITLE, "Unknown Title")
QUIL_DB_TEXT_CALL(quil_get_db_album, MSG_GET_DB_ALBUM, "Unknown Album")
QUIL_DB_TEXT_CALL(quil_get_db_toc, MSG_GET_DB_TOC, "No TOC")
QUIL_DB_TEXT_CALL(quil_get_db_genre, MSG_GET_DB_GENRE, "Unknown Genre")
#undef QUIL_DB_TEXT_CALL

int quil_get_db_number(int track) { return int_query(request(MSG_GET_DB_NUMBER, 0, track), &Message::track, 0); }
int quil_db_set_68(int a, int b) { return command(request(MSG_DB_SET_68, 0, a, b)); }

int quil_db_query_69(const char* text) {
  Message m = request(MSG_DB_QUERY_69);
  msg_set_text(&m, text);
  return int_query(m, &Message::track, 0);
}
