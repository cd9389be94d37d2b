// What ucd knows of the head unit and of playback: the last known position,
// the modes the head unit asked for, the flags its SESSION, UC_ID and
// SETTINGS packets set, and the menu state.
#pragma once

#include <cstdint>

#include "common/settings.h"

struct HeadUnitState {
  // The last position known (refreshed by MSG_STATUS after most commands).
  int32_t cur_disc = 0;
  int32_t cur_track = 0;
  int32_t cur_second = 0;
  int browse_mode = 0;           // 0 playlists, 1 artists, 2 genres, 3 albums
  bool random_active = false;    // track changes are reported with ATC
  bool seeking = false;          // likewise
  int32_t saved_position = 0;    // second at which the menus were entered (SYNC)
  int current_menu = 0;
  int pending_wait = 0;          // seconds to pause when the player stops
  bool audio_id_done_pending = false;
  int boot_generation = 0;       // of the uC's boot loader (UTILITY_INFO)

  // SESSION run-type flags; set, never cleared by a later SESSION.
  bool auto_stop = false;
  bool ssa_head_unit = false;
  bool extra_help = false;
  bool force_mag_random = false;
  bool text_disabled = false;    // a head unit without a display
  // Link options (SETTINGS from the uC and per-head-unit keys).
  bool auto_pong = false;
  bool force_atc = false;
  bool sync_after_announce = false;
  bool zero_response_suppression = true;
  // The settings section of this head unit, named by its UC_ID.
  bool has_section = false;
  char section[INI_VALUE_SIZE] = "";
};

extern HeadUnitState hu;

// The head unit's section for settings lookups: null while none is known.
inline const char* hu_section() { return hu.has_section ? hu.section : nullptr; }
