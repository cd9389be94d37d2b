/*
 * Maps a browse mode number (0 to 3) to the quild message that selects its library view and the
 * line logged for it; any other number gives null.
 */
#include "ucd/headunit/browse_modes.h"

#include "proto/message.h"

namespace {

const BrowseMode modes[] = {
    {MSG_BROWSE_PLAYLISTS, "Normal play mode\n"},
    {MSG_BROWSE_ARTISTS, "Artist play mode\n"},
    {MSG_BROWSE_GENRES, "Genre play mode\n"},
    {MSG_BROWSE_ALBUMS, "Album play mode\n"},
};

}  // namespace

const BrowseMode* browse_mode(int mode) {
  if (mode < 0 || mode >= static_cast<int>(sizeof modes / sizeof modes[0])) return nullptr;
  return &modes[mode];
}
