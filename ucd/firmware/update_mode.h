// How ucd was started for the uC's firmware: the arguments "update",
// "blank", "update_noenc", or the marker /dos/forceupdate. The board status
// announces it to the uC; a blank start burns only the blank logic image.
#pragma once

enum UpdateMode : int {
  UPDATE_NONE = 0,
  UPDATE_FORCE = 1,   // "update", or the marker
  UPDATE_BLANK = 2,   // "blank"
  UPDATE_NOENC = 3,   // "update_noenc"
};

// The marker that asks for one firmware update; removed once the uC has
// the whole image.
constexpr const char* FORCE_UPDATE = "/dos/forceupdate";

int update_mode();
void set_update_mode(int mode);
