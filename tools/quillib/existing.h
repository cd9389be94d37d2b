// What a drive already holds of a library: the track database, the
// sections of Profiles.ini and the track lists of each profile. The builder
// reads it before it writes, so a new or rebuilt profile joins the others
// instead of replacing them.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tools/quillib/builder.h"

// One part of Profiles.ini: the lines before the first section (name empty),
// or a section with its lines (the "[name]" line not included).
struct IniPart {
  std::string name;
  std::vector<std::string> lines;
};

struct ExistingLibrary {
  std::vector<LibTrack> records;   // tracks.db, in record order
  std::vector<IniPart> profiles_ini;  // empty when there is no Profiles.ini
  std::string active_profile;      // empty when Profiles.ini names none
  // Per profile: the file paths of each disc's track list, disc by disc.
  std::map<std::string, std::vector<std::vector<std::string>>> discs;
};

// Reads the library under `dos_dir`; a drive without one gives an empty
// result. False and a message only when a file is there but cannot be read.
bool read_existing_library(const std::string& dos_dir, ExistingLibrary* out, std::string* error);

// The key of a settings line ("key = value" -> "key"), trimmed.
std::string ini_line_key(const std::string& line);
