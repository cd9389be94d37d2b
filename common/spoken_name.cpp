/*
 * Copies a name into file-safe form, blanking refused characters and cutting it at the cap, then
 * builds the spoken-name path from that form.
 */
#include "common/spoken_name.h"

#include <cstdio>
#include <cstring>

void spoken_name_safe(const char* name, char* out, size_t out_size) {
  if (out_size == 0) return;
  // One byte is kept for the terminator, so an out_size of 10 keeps at most 9 bytes.
  size_t limit = out_size - 1 < SPOKEN_NAME_MAX ? out_size - 1 : SPOKEN_NAME_MAX;
  size_t n = 0;
  for (; name && name[n] && n < limit; ++n)
    out[n] = strchr("\"*/:<>?\\|", name[n]) ? ' ' : name[n];
  out[n] = '\0';
}

void spoken_name_path(const char* name, char* out, size_t out_size) {
  char safe[SPOKEN_NAME_MAX + 1];
  spoken_name_safe(name, safe, sizeof safe);
  snprintf(out, out_size, "%s%s.wav", SPOKEN_NAME_DIR, safe);
}
