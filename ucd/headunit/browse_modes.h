// The browse modes of the head unit (SESSION, PLAY_MODE) and the quild
// message that selects each view of the library.
#pragma once

#include <cstdint>

struct BrowseMode {
  int32_t message;  // MSG_BROWSE_*
  const char* log;  // the line logged when the head unit selects it
};

// Mode 0 playlists, 1 artists, 2 genres, 3 albums; null for any other.
const BrowseMode* browse_mode(int mode);
