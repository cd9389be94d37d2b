// The client side of quild's socket: one call per request message, the
// status events that quild pushes, and the provider and relay roles.
//
// The library keeps four connections to /tmp/quilsock (under the device
// root), each -1 while closed:
//   command   all requests; opened by quil_open, never reopened by a request
//   event     unsolicited MSG_STATUS records (quil_open with QUIL_OPEN_EVENTS)
//   provider  discs this process registers, and quild's queries about them
//   relay     MSG_RELAY records addressed to this process's key
//
// Every call is synchronous: it sends one whole 536-byte record (fields it
// does not set are zero) and reads one whole record back. Integer calls
// return -1 and text calls return null at once while the command connection
// is closed, except where noted. A text result points into a 512-byte buffer
// owned by that call, valid until the next call of the same kind.
//
// Single-threaded use only, like the daemons that link it.
#pragma once

#include <cstdint>

// Flag of quil_open: also open the event connection.
constexpr int QUIL_OPEN_EVENTS = 1;
// Bytes of message text that a relay record carries (without terminator).
constexpr int QUIL_RELAY_TEXT = 13;

// --- Connections ---------------------------------------------------------

// A new stream connection to quild's socket; its descriptor, or -1.
int quil_connect();

// Opens the command connection (registered with this process's tag) unless
// it is open, and with QUIL_OPEN_EVENTS also the event connection
// (registered for events) unless that is open. 1 when every connection asked
// for is open, 0 when one could not be connected or registered.
int quil_open(int flags);

// Registers the event connection for events (again); 1, or 0 when it is or
// becomes closed.
int quil_enable_events();

// Unregisters the event connection and discards the events already on their
// way (until it stays quiet for half a second). 1, or 0 when it is or
// becomes closed.
int quil_disable_events();

// Reads one record from the event connection (blocking) and decodes it like
// quil_status. -1 for a record that is no status event, and -1 with the
// event connection closed when quild has gone. `text` holds 512 bytes.
int quil_read_event(int* disc, int* track, int* seconds, char* text);

// Closes the command connection; 1.
int quil_close();
// Closes all four connections and forgets the relay key.
void quil_close_all();

// Descriptors for the caller's own select(); -1 while closed.
int quil_event_fd();
int quil_provider_fd();
int quil_relay_fd();

// --- Provider role -------------------------------------------------------

// Registers a disc of this process (slot < 1: any free slot) with its
// number of tracks and name, opening the provider connection first when
// needed. The disc number, 0 when refused, -1 when it cannot connect.
int quil_register_disc(int slot, int num_tracks, const char* name);
// Reads one query of quild on the provider connection: MSG_PROVIDER_GET_TITLE
// or MSG_PROVIDER_GET_FILE, with the disc and track asked about. -1 when the
// connection is closed (or closes now).
int quil_read_query(int* disc, int* track);
// Answers a query; no reply follows. 1, or -1 when the connection is closed.
int quil_answer_title(const char* title);
int quil_answer_file(const char* path);

// --- Relay role ----------------------------------------------------------

// Opens the relay connection under `key` unless it is open; 1, or 0.
int quil_open_relay(int32_t key);
// Sends up to QUIL_RELAY_TEXT bytes of `message` to the holders of `to_key`
// (through the command connection); 1 when quild took it, else 0.
int quil_send_relay(int32_t to_key, const char* message);
// Reads one relayed record: the sender's key and the message
// (QUIL_RELAY_TEXT + 1 bytes, terminated). 1, or -1 when closed.
int quil_read_relay(int32_t* from_key, char* message);

// --- Requests on the command connection ----------------------------------

// Number of discs, or -1.
int quil_get_num_discs();
// Number of tracks of a disc (whatever the status says).
int quil_get_num_tracks(int disc);
// Texts; null when refused.
const char* quil_get_disc_name(int disc);
const char* quil_get_track_file(int disc, int track);
const char* quil_get_track_artist(int disc, int track);
const char* quil_get_track_db_title(int disc, int track);
const char* quil_get_track_genre(int disc, int track);
const char* quil_get_track_comment(int disc, int track);
const char* quil_get_track_playlist(int disc, int track);
const char* quil_get_track_album(int disc, int track);
const char* quil_get_modification();
// Display title; the empty text when refused or closed (never null).
const char* quil_get_track_title(int disc, int track);
// Length in seconds; 0 when refused or closed.
int quil_get_track_length(int disc, int track);

// The play state. 1 while something plays, 0 when stopped or refused, -1
// when the reply is not a status (and, with the command connection closed,
// when quild has gone). For a single file, or before any disc was chosen,
// disc and track are -1 and `text` (512 bytes) gets the file path; for a
// disc `text` is left alone. Refused: disc, track and seconds are 0. Every
// output may be null.
int quil_status(int* disc, int* track, int* seconds, char* text);

// The position after (track >= 0) or before (track < 0) the current one,
// without moving. 1 and both stored; 0 and both zeroed when refused; 0 and
// nothing changed for a reply of another kind; 0 with the command connection
// closed when quild has gone; -1 when it is closed. Outputs may be null.
int quil_next_track(int* disc, int* track);

// Commands: 1 when done, 0 when refused.
int quil_play(int disc, int track, int seconds);
// seconds < 0 queues the file after the one playing. A path that does not
// fit a record is refused without asking.
int quil_play_file(const char* path, int seconds);
int quil_set_position(int disc, int track);
int quil_set_time(int seconds);
int quil_stop();
int quil_quit();
int quil_disable_text();
int quil_reload_library();
// The play-mode, browse-mode and switch messages that take one integer (or
// none: 0) in the disc field: MSG_RANDOM_DISC/ALL (seed), MSG_ALPHA_MODE
// (step), MSG_RANDOM_OFF, MSG_NORMAL_MODE, MSG_REPEAT_*, MSG_ANNOUNCE_*,
// MSG_BROWSE_*, MSG_STOP_AT_DISC_END, MSG_TOGGLE_SWAP_CHANNELS.
int quil_mode(int32_t msg_id, int32_t arg);

// Play mode (0, 23, 24, 26, 27) and browse view (0 playlists, 1 artists,
// 2 genres, 3 albums); 0 when refused.
int quil_get_mode();
int quil_get_browse_mode();

// The track database.
int quil_get_db_num_tracks();               // count, or -1
int quil_db_query_60(int number);           // 1 / 0
// Texts by database track number; when refused "/dev/null", "Unknown Artist",
// "Unknown Title", "Unknown Album", "No TOC", "Unknown Genre".
const char* quil_get_db_file(int track);
const char* quil_get_db_artist(int track);
const char* quil_get_db_title(int track);
const char* quil_get_db_album(int track);
const char* quil_get_db_toc(int track);
const char* quil_get_db_genre(int track);
int quil_get_db_number(int track);          // number, 0 when refused
int quil_db_set_68(int a, int b);           // 1 / 0
int quil_db_query_69(const char* text);     // track field, 0 when refused
