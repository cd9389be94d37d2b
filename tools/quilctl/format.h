// quilctl's text: plain lines for people, built from the values that the
// client library returns, and the words of its arguments.
#pragma once

#include <cstdint>
#include <string>

// "m:ss", or "h:mm:ss" from an hour on; negative counts show as 0:00.
std::string format_time(int seconds);

// One line about the play state, from quil_status or quil_read_event:
// "stopped", "playing disc 2 track 3 at 0:12 of 3:05  Artist - Title",
// "file /dos/x.mp3 at 0:05". `title`, `artist` and `length` (seconds) are
// the track's for a disc (left out when empty or 0), `text` the file path
// otherwise.
std::string format_status(int result, int disc, int track, int seconds, const std::string& title,
                          const std::string& text, const std::string& artist = "", int length = 0);

// "  2  Name  (12 tracks)"; "* 2 ..." for the disc playing.
std::string format_disc(int disc, const std::string& name, int num_tracks, bool playing = false);
// "  3   4:05  Artist - Title"; "* 3 ..." for the track playing.
std::string format_track(int track, int seconds, const std::string& artist, const std::string& title,
                         bool playing = false);

// Play modes and browse views by name: the message that selects one, and the
// name of what quild reports. A word that names none gives 0 (the message)
// or the number as text (the name).
struct ModeName {
  const char* word;
  int32_t msg_id;    // message that selects it
  int32_t reported;  // what MSG_GET_MODE / MSG_GET_BROWSE_MODE answer
  bool takes_seed;
};
const ModeName* find_play_mode(const std::string& word);
const ModeName* find_browse_view(const std::string& word);
std::string play_mode_name(int reported);
std::string browse_view_name(int reported);

// A whole decimal number within [min, max].
bool parse_number(const char* text, long min, long max, int* out);
