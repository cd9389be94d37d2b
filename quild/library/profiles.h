// The library as a whole: building it at start and on reload, the active
// profile, the number of discs, and the per-profile random switches.
#pragma once

// The data directory on the drive.
constexpr const char* DATA_DIR = "/dos/data/";
// The profile list.
constexpr const char* PROFILES_INI = "/dos/data/Profiles/Profiles.ini";

// Builds the library: the track-database index, the active profile, the disc
// table and the category descriptors. Always 0.
int pl_init();
// Frees the disc table; from then on stored track counts are no longer
// trusted (every count comes from the track lists). 0.
int pl_free();

int num_discs();
// The active profile's name ("Default" when none is set).
const char* active_profile();
// The active profile's start-up sound from Profiles.ini; the empty text when
// it has none.
const char* profile_startup_sound();
// True when tracks.idx was found: the database is indexed.
bool db_indexed();

// 1 when the disc takes part in random play over all discs.
int disc_in_mag_random(int disc);
// 1 when the disc switches random play on when it is reached.
int disc_forces_random(int disc);
