// Reading ucd's keys of /dos/quilrig.ini in the head unit's section.
#pragma once

#include "common/settings.h"

// A key made from a printf format, looked up in the head unit's section (no
// section while none is known). True when found; `value` holds
// INI_VALUE_SIZE bytes and gets the value, or the empty text when missing.
// `key` (when not null, KEY_TEXT_SIZE bytes) gets the key's name for logs.
// The keys of the Audio ID scripts (audioid.*) and the feature menus
// (menu.*) come from a table read once per section; a script's steps from
// AUDIO_ID_MAX_STEPS on are left out.
constexpr int KEY_TEXT_SIZE = 64;
constexpr int AUDIO_ID_MAX_STEPS = 64;
bool hu_key(char* value, char* key, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

// Reads the table for the head unit's section now, unless it was read for
// that section already.
void settings_keys_load();
// Forgets the table (tests, and a process that starts over).
void settings_keys_reset();
