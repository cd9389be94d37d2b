// Process-wide state of the link daemon's core: how it was started, its
// time-outs, the last position reported to the uC, and the wake-up pipe.
#pragma once

#include <cstdint>

enum UpdateMode : int {
  UPDATE_NONE = 0,
  UPDATE_FORCE = 1,   // "update"
  UPDATE_BLANK = 2,   // "blank"
  UPDATE_NOENC = 3,   // "update_noenc"
};

struct UcdState {
  int update_mode = UPDATE_NONE;
  int serial_fd = -1;
  long isp_timeout_usec = 50000;      // controller detection, legacy writer
  long auto_pong_usec = 5000000;
  // Last MSG_STATUS event that named a disc and a track.
  int last_disc = 0;
  int last_track = 0;
  int last_seconds = 0;
  // Written by SIGALRM when a pause ends; -1 while closed.
  int wake_pipe[2] = {-1, -1};
  bool companion_done = false;
  // The link layer no longer drives the activity light.
  bool activity_released = false;
};

extern UcdState ucd;
