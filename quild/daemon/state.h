// The media daemon's playback state: one process-wide structure, changed by
// the request handlers, the player and the track order.
#pragma once

#include <cstdint>
#include <vector>

#include "proto/message.h"

constexpr int PLAY_QUEUE_SIZE = 10;

struct PlayState {
  int32_t cur_pl = 0;        // current disc, 1-based
  int32_t cur_track = 0;     // current track; 0 = disc-name announcement; a letter in alphabet mode
  int32_t cur_sec = 0;       // second the current track starts at or has reached
  int32_t child = 0;         // process id of the running player, 0 = none
  int32_t disc_playing = 0;  // 1 while a disc plays and advances by itself
  int32_t play_mode = MODE_NORMAL;
  int32_t announce = 0;
  // The random order: entries then a 0 terminator; empty = no order.
  std::vector<int32_t> randarray;
  int32_t cur_rand = 0;
  int32_t browse_mode = BROWSE_PLAYLISTS;
  int32_t saved_browse_mode = 0;
  int32_t alpha_step = 1;
  int32_t eod_track = 0;     // track at which a category disc counts as finished
  int32_t eot_sec = 0;       // second in the running file at which the track ends
  int32_t stop_at_disc_end = 0;
  int32_t startfile_pending = 0;
  int32_t first_play = 1;    // cleared by the first MSG_PLAY
  char current_file[MSG_TEXT_SIZE] = "";
  char play_queue[PLAY_QUEUE_SIZE][MSG_TEXT_SIZE] = {};
  char modification[MSG_TEXT_SIZE] = "0";
  int32_t run = 1;           // the main loop runs while 1
};

extern PlayState play;

// Positions and seconds come from records and may be anything an int32_t
// holds: steps and sums on them stop at its ends instead of overflowing.
inline int32_t clamp_int32(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

inline bool has_randarray() { return !play.randarray.empty(); }
inline void free_randarray() {
  play.randarray.clear();
  play.randarray.shrink_to_fit();
}

// Appends to the first free queue entry; dropped when all are taken.
void play_queue_push(const char* entry);
// Removes entry 0 and moves the others up.
void play_queue_shift();
void play_queue_clear();
