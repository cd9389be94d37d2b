#include "ucd/headunit/settings_keys.h"

#include <cstdarg>
#include <cstdio>

#include "ucd/headunit/headunit_state.h"

bool hu_key(char* value, char* key, const char* fmt, ...) {
  char name[KEY_TEXT_SIZE];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(name, sizeof name, fmt, ap);
  va_end(ap);
  if (key) snprintf(key, KEY_TEXT_SIZE, "%s", name);
  value[0] = '\0';
  if (ini_get(UCD_SETTINGS, hu_section(), name, value) == 0) return true;
  value[0] = '\0';
  return false;
}
