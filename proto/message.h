// The message record that quild and its clients exchange over the Unix
// stream socket /tmp/quilsock: 536 bytes, six native 32-bit integers and a
// 512-byte text. Every exchange moves exactly one whole record.
#pragma once

#include <cstdint>

constexpr const char* QUIL_SOCKET = "/tmp/quilsock";
constexpr int MSG_TEXT_SIZE = 512;

struct Message {
  int32_t msg_id;
  int32_t status;
  int32_t param;
  int32_t disc;
  int32_t track;
  int32_t seconds;
  char text[MSG_TEXT_SIZE];
};
static_assert(sizeof(Message) == 536, "a message record is 536 bytes");

constexpr int32_t STATUS_DONE = 100;
constexpr int32_t STATUS_REFUSED = 101;

// MSG_STATUS play states (param).
constexpr int32_t PLAYSTATE_DISC = 0;
constexpr int32_t PLAYSTATE_FILE = 1;
constexpr int32_t PLAYSTATE_STOPPED = 2;

enum MsgId : int32_t {
  MSG_GET_NUM_DISCS = 1,
  MSG_GET_NUM_TRACKS = 2,
  MSG_GET_DISC_NAME = 3,
  MSG_GET_TRACK_FILE = 4,
  MSG_GET_TRACK_TITLE = 5,
  MSG_GET_TRACK_ARTIST = 6,
  MSG_GET_TRACK_DB_TITLE = 7,
  MSG_STATUS = 8,
  MSG_PLAY = 9,
  MSG_STOP = 10,
  MSG_PLAY_FILE = 11,
  MSG_SET_EVENTS = 12,
  MSG_QUIT = 13,
  MSG_GET_TRACK_GENRE = 14,
  MSG_GET_TRACK_COMMENT = 15,
  MSG_GET_TRACK_LENGTH = 16,
  MSG_SET_TIME = 17,
  MSG_REGISTER_DISC = 18,
  MSG_PROVIDER_GET_TITLE = 19,
  MSG_RANDOM_DISC = 23,
  MSG_RANDOM_ALL = 24,
  MSG_RANDOM_OFF = 25,
  MSG_REPEAT_DISC = 26,
  MSG_REPEAT_TRACK = 27,
  MSG_NORMAL_MODE = 28,
  MSG_GET_MODE = 31,
  MSG_REGISTER_PID = 32,
  MSG_REGISTER_KEY = 33,
  MSG_RELAY = 34,
  MSG_GET_MODIFICATION = 35,
  MSG_ANNOUNCE_ON = 42,
  MSG_ANNOUNCE_OFF = 43,
  MSG_BROWSE_PLAYLISTS = 44,
  MSG_BROWSE_ARTISTS = 45,
  MSG_BROWSE_GENRES = 46,
  MSG_BROWSE_ALBUMS = 47,
  MSG_NEXT_TRACK = 48,
  MSG_STOP_AT_DISC_END = 49,
  MSG_SET_POSITION = 50,
  MSG_ALPHA_MODE = 51,
  MSG_GET_BROWSE_MODE = 52,
  MSG_TOGGLE_SWAP_CHANNELS = 53,
  MSG_GET_TRACK_PLAYLIST = 54,
  MSG_GET_TRACK_ALBUM = 55,
  MSG_DISABLE_TEXT = 56,
  MSG_PROVIDER_GET_FILE = 57,
  MSG_RELOAD_LIBRARY = 58,
  MSG_GET_DB_NUM_TRACKS = 59,
  MSG_DB_QUERY_60 = 60,
  MSG_GET_DB_FILE = 61,
  MSG_GET_DB_ARTIST = 62,
  MSG_GET_DB_TITLE = 63,
  MSG_GET_DB_ALBUM = 64,
  MSG_GET_DB_TOC = 65,
  MSG_GET_DB_GENRE = 66,
  MSG_GET_DB_NUMBER = 67,
  MSG_DB_SET_68 = 68,
  MSG_DB_QUERY_69 = 69,
};

// Play and browse modes carry the ids of the messages that select them.
constexpr int32_t MODE_NORMAL = 0;
constexpr int32_t MODE_RANDOM_DISC = MSG_RANDOM_DISC;
constexpr int32_t MODE_RANDOM_ALL = MSG_RANDOM_ALL;
constexpr int32_t MODE_REPEAT_DISC = MSG_REPEAT_DISC;
constexpr int32_t MODE_REPEAT_TRACK = MSG_REPEAT_TRACK;
constexpr int32_t BROWSE_PLAYLISTS = MSG_BROWSE_PLAYLISTS;
constexpr int32_t BROWSE_ARTISTS = MSG_BROWSE_ARTISTS;
constexpr int32_t BROWSE_GENRES = MSG_BROWSE_GENRES;
constexpr int32_t BROWSE_ALBUMS = MSG_BROWSE_ALBUMS;
constexpr int32_t BROWSE_ALPHA = MSG_ALPHA_MODE;

// Copies a text into a record's text field: at most 511 characters and a
// terminator, whatever the source.
void msg_set_text(Message* m, const char* text);

// The name of a message id ("MSG_PLAY"), or nullptr for an id without one.
const char* msg_name(int32_t id);
