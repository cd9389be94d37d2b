// Process-wide state of the daemon itself: its serial line and the
// auto-pong interval of the main loop. The link, the head unit and the
// firmware keep their own state in their folders.
#pragma once

struct UcdState {
  int serial_fd = -1;
  long auto_pong_usec = 5000000;
};

extern UcdState ucd;
