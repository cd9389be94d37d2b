#include "quild/library/profiles.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/log.h"
#include "common/safe_file.h"
#include "common/settings.h"
#include "quild/library/library_internal.h"
#include "quild/library/playlists.h"

namespace {

constexpr const char* SETTINGS = "/dos/quilrig.ini";
constexpr int SWITCH_UNREAD = -1;

struct Library {
  char profile[INI_VALUE_SIZE] = "Default";
  char prefix[PREFIX_SIZE] = "";
  int num_discs = 0;
  bool trust_stored_counts = true;
  // Per-profile switches, read once per process.
  int check_mag_random = SWITCH_UNREAD;
  int check_force_random = SWITCH_UNREAD;
};

Library lib;

// The profile switches count as on for "on" or a number other than 0.
bool switch_value(const char* v) { return strcmp(v, "on") == 0 || strtol(v, nullptr, 10) != 0; }

bool profile_value(const char* key, char value[INI_VALUE_SIZE]) {
  value[0] = '\0';
  return ini_get(PROFILES_INI, lib.profile, key, value) == 0;
}

int profile_switch(int* cache, const char* key) {
  if (*cache == SWITCH_UNREAD) {
    char v[INI_VALUE_SIZE];
    *cache = profile_value(key, v) && switch_value(v) ? 1 : 0;
  }
  return *cache;
}

// A profile is a folder under Profiles/: a name that would reach another
// folder (a slash, "..", a leading dot) is not one.
bool profile_name_ok(const char* name) {
  return name[0] != '.' && !strchr(name, '/') && !strstr(name, "..");
}

void choose_profile() {
  char v[INI_VALUE_SIZE] = "";
  if (ini_get(PROFILES_INI, nullptr, "active_profile", v) != 0) snprintf(v, sizeof v, "Default");
  v[strcspn(v, "\r\n")] = '\0';
  if (!profile_name_ok(v)) {
    LOG(-2, "pl_init", "Profile name %s leaves the profiles folder, Default used\n", v);
    snprintf(v, sizeof v, "Default");
  }
  const char* level = getenv("DEBUG_LEVEL");
  if (level && strtol(level, nullptr, 10) > 0) {
    printf("Selected profile is: %s\n", v);
    fflush(stdout);
  }
  snprintf(lib.profile, sizeof lib.profile, "%s", v);
  snprintf(lib.prefix, sizeof lib.prefix, "%sProfiles/%s/p", DATA_DIR, lib.profile);
}

int count_discs() {
  int n = 0;
  while (n < MAX_DISCS && disc_exists(n + 1)) ++n;
  return n;
}

// Track counts of the discs from the profile's num_tracks.db, or the one
// shared by all profiles. Counts missing from a short file, and counts no
// disc can hold, are left to the track lists.
void load_stored_counts() {
  char path[PATH_SIZE];
  snprintf(path, sizeof path, "%sProfiles/%s/num_tracks.db", DATA_DIR, lib.profile);
  FILE* f = safe_fopen_told(path, CAP_COUNTS, "pl_init");
  if (!f) {
    snprintf(path, sizeof path, "%sProfiles/num_tracks.db", DATA_DIR);
    f = safe_fopen_told(path, CAP_COUNTS, "pl_init");
  }
  if (!f) return;
  std::vector<int32_t> counts(static_cast<size_t>(lib.num_discs));
  size_t got = read_le32(f, counts.data(), counts.size());
  fclose(f);
  for (size_t i = 0; i < got; ++i)
    if (counts[i] >= 0 && counts[i] <= MAX_TRACKS) disc_set_stored_count(static_cast<int>(i) + 1, counts[i]);
}

}  // namespace

const char* playlist_prefix() { return lib.prefix; }
bool trust_stored_counts() { return lib.trust_stored_counts; }

int pl_init() {
  disc_table_free();
  track_db_open();
  choose_profile();

  char v[INI_VALUE_SIZE];
  long n = profile_value("num_discs", v) ? strtol(v, nullptr, 10) : 0;
  // A number of discs that no changer can show is not believed: count them.
  lib.num_discs = (n > 0 && n <= MAX_DISCS) ? static_cast<int>(n) : 0;
  if (lib.num_discs == 0) lib.num_discs = count_discs();

  disc_table_reset(lib.num_discs);
  if (lib.trust_stored_counts) load_stored_counts();
  categories_reset(ini_get_flag(SETTINGS, nullptr, "bad_album_db"));
  return 0;
}

int pl_free() {
  disc_table_free();
  lib.trust_stored_counts = false;
  return 0;
}

void library_reset_process_state() {
  disc_table_free();
  track_db_forget();
  categories_reset(false);
  lib = Library();
  keep_titles = true;
}

int num_discs() { return lib.num_discs; }

const char* active_profile() { return lib.profile; }

const char* profile_startup_sound() {
  static char sound[INI_VALUE_SIZE];
  if (!profile_value("startup_sound", sound)) sound[0] = '\0';
  return sound;
}

int disc_in_mag_random(int disc) {
  if (!profile_switch(&lib.check_mag_random, "check_mag_random")) return 1;
  if (disc < 1 || disc > lib.num_discs) return 1;
  return disc_mag_random_setting(disc);
}

int disc_forces_random(int disc) {
  if (!profile_switch(&lib.check_force_random, "check_force_random")) return 0;
  if (disc < 1) return 0;
  char path[PATH_SIZE];
  snprintf(path, sizeof path, "%s%i.pbx", lib.prefix, disc - 1);
  char v[INI_VALUE_SIZE] = "";
  return ini_get(path, nullptr, "force_random", v) == 0 && switch_value(v) ? 1 : 0;
}
