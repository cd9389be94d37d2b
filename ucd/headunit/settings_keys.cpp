#include "ucd/headunit/settings_keys.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "common/log.h"
#include "ucd/headunit/headunit_state.h"

namespace {

// The Audio ID scripts and the feature menus: read from the settings file
// once for the head unit's section and kept, so that a step or a button
// costs a table lookup whatever the file holds.
struct ScriptTable {
  bool loaded = false;
  bool has_section = false;
  std::string section;
  std::map<std::string, std::string> keys;
};

ScriptTable table;

bool is_script_key(const char* name) {
  return strncmp(name, "audioid.", 8) == 0 || strncmp(name, "menu.", 5) == 0;
}

// The step of a script key "audioid.S.N": N, or -1 for any other key.
long script_step(const char* key) {
  if (strncmp(key, "audioid.", 8) != 0) return -1;
  const char* dot = strchr(key + 8, '.');
  if (!dot || dot == key + 8) return -1;
  char* end = nullptr;
  long step = strtol(dot + 1, &end, 10);
  return end != dot + 1 && *end == '\0' ? step : -1;
}

bool cut = false;

// The keys the table keeps: menus, and scripts up to their cap.
bool wanted(const char* key) {
  if (!is_script_key(key)) return false;
  if (script_step(key) < AUDIO_ID_MAX_STEPS) return true;
  cut = true;
  return false;
}

const ScriptTable& script_table() {
  const char* section = hu_section();
  bool same = table.loaded && table.has_section == (section != nullptr) &&
              (!section || table.section == section);
  if (same) return table;
  table = ScriptTable();
  table.loaded = true;
  table.has_section = section != nullptr;
  if (section) table.section = section;
  cut = false;
  ini_read_keys(SETTINGS_FILE, section, wanted, &table.keys);
  if (cut) LOG(-2, "settings", "Audio ID scripts longer than %i steps are cut there\n", AUDIO_ID_MAX_STEPS);
  return table;
}

}  // namespace

bool hu_key(char* value, char* key, const char* fmt, ...) {
  char name[KEY_TEXT_SIZE];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(name, sizeof name, fmt, ap);
  va_end(ap);
  if (key) snprintf(key, KEY_TEXT_SIZE, "%s", name);
  value[0] = '\0';
  if (is_script_key(name)) {
    const ScriptTable& t = script_table();
    auto it = t.keys.find(name);
    if (it == t.keys.end()) return false;
    snprintf(value, INI_VALUE_SIZE, "%s", it->second.c_str());
    return true;
  }
  if (ini_get(SETTINGS_FILE, hu_section(), name, value) == 0) return true;
  value[0] = '\0';
  return false;
}

void settings_keys_load() { script_table(); }

void settings_keys_reset() { table = ScriptTable(); }
