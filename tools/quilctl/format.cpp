/*
 * Turns the values quilctl gets back into lines for people, and maps the words of its arguments to
 * messages and reported numbers. Two private tables, PLAY_MODES and BROWSE_VIEWS, are scanned by
 * two templates: one looks a row up by word, the other by reported number. format_time is shared
 * by the status and track lines. parse_number checks numeric arguments against a range.
 */
#include "tools/quilctl/format.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "proto/message.h"

namespace {

// The two random modes are the only rows with takes_seed set.
const ModeName PLAY_MODES[] = {
    {"normal", MSG_NORMAL_MODE, MODE_NORMAL, false},
    {"random-disc", MSG_RANDOM_DISC, MODE_RANDOM_DISC, true},
    {"random-all", MSG_RANDOM_ALL, MODE_RANDOM_ALL, true},
    {"repeat-disc", MSG_REPEAT_DISC, MODE_REPEAT_DISC, false},
    {"repeat-track", MSG_REPEAT_TRACK, MODE_REPEAT_TRACK, false},
};

// MSG_GET_BROWSE_MODE answers 0 to 3 rather than the mode numbers.
const ModeName BROWSE_VIEWS[] = {
    {"playlists", MSG_BROWSE_PLAYLISTS, 0, false},
    {"artists", MSG_BROWSE_ARTISTS, 1, false},
    {"genres", MSG_BROWSE_GENRES, 2, false},
    {"albums", MSG_BROWSE_ALBUMS, 3, false},
};

template <size_t N>
const ModeName* find_word(const ModeName (&table)[N], const std::string& word) {
  // The comparison is exact and case-sensitive, so "Normal" finds nothing and nullptr comes back.
  for (const ModeName& m : table)
    if (word == m.word) return &m;
  return nullptr;
}

template <size_t N>
std::string reported_name(const ModeName (&table)[N], int reported) {
  for (const ModeName& m : table)
    if (m.reported == reported) return m.word;
  // A number no row reports falls back to its decimal text; for example, browse_view_name(7) gives
  // "7".
  return std::to_string(reported);
}

}  // namespace

std::string format_time(int seconds) {
  if (seconds < 0) seconds = 0;
  char buf[32];
  // 3725 gives "1:02:05", while 185 gives "3:05".
  if (seconds >= 3600)
    snprintf(buf, sizeof buf, "%d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
  else
    snprintf(buf, sizeof buf, "%d:%02d", seconds / 60, seconds % 60);
  return buf;
}

std::string format_status(int result, int disc, int track, int seconds, const std::string& title,
                          const std::string& text, const std::string& artist, int length) {
  // A result of zero or below means stopped, whatever the other arguments hold.
  if (result <= 0) return "stopped";
  // A negative disc takes the file branch, where text is the path.
  if (disc < 0) {
    if (text.empty()) return "playing, no disc chosen";
    return "file " + text + " at " + format_time(seconds);
  }
  std::string line = "playing disc " + std::to_string(disc) + " track " + std::to_string(track) +
                     " at " + format_time(seconds);
  if (length > 0) line += " of " + format_time(length);
  // An artist without a title is dropped; a title shows alone.
  if (!artist.empty() && !title.empty())
    line += "  " + artist + " - " + title;
  else if (!title.empty())
    line += "  " + title;
  return line;
}

std::string format_disc(int disc, const std::string& name, int num_tracks, bool playing) {
  char buf[64];
  // The disc is padded to width 2, so disc 2 while playing starts "* 2  ".
  snprintf(buf, sizeof buf, "%c%2d  ", playing ? '*' : ' ', disc);
  return buf + name + "  (" + std::to_string(num_tracks) +
         (num_tracks == 1 ? " track)" : " tracks)");
}

std::string format_track(int track, int seconds, const std::string& artist, const std::string& title,
                         bool playing) {
  char buf[64];
  // The time is right-aligned in 6 columns, so 245 seconds shows as "  4:05".
  snprintf(buf, sizeof buf, "%c%2d  %6s  ", playing ? '*' : ' ', track, format_time(seconds).c_str());
  return buf + artist + " - " + title;
}

const ModeName* find_play_mode(const std::string& word) { return find_word(PLAY_MODES, word); }
const ModeName* find_browse_view(const std::string& word) { return find_word(BROWSE_VIEWS, word); }
std::string play_mode_name(int reported) { return reported_name(PLAY_MODES, reported); }
std::string browse_view_name(int reported) { return reported_name(BROWSE_VIEWS, reported); }

bool parse_number(const char* text, long min, long max, int* out) {
  if (!text || !*text) return false;
  // errno is cleared so that an ERANGE from strtol is seen rather than a stale value.
  errno = 0;
  char* end = nullptr;
  long v = strtol(text, &end, 10);
  // A check of *end rejects trailing text such as "12x". On failure out is left untouched.
  if (errno != 0 || *end != '\0' || v < min || v > max) return false;
  *out = static_cast<int>(v);
  return true;
}
