// What the library and dispatch targets share: a tiny music library built
// once per run with the library builder, the signing of the track lists
// that a target writes, and a fresh library state for every input.
#pragma once

#include <string>

constexpr const char* FUZZ_PROFILE_DIR = "/dos/data/Profiles/Default/";
constexpr const char* FUZZ_PROFILES_INI = "/dos/data/Profiles/Profiles.ini";

// The library as the builder wrote it: two artists, three albums, two
// genres, and two signed playlists of the profile Default (disc 1 with
// pieces of a file and bookmarks, disc 2 with forced random play). Built
// under the device root at the first call.
void fuzz_library_build();

// The content the builder gave a file (device path); empty for a file it
// did not write.
const std::string& fuzz_library_file(const std::string& device_path);

// Signs a file at a device path with the development key into its ".sig"
// companion; removes the companion when the file is empty or cannot be
// signed.
void fuzz_sign(const std::string& device_path);

// Forgets every cache: the settings answers and all of the library's
// process-wide state, as in a fresh process.
void fuzz_library_restart();
