// The names a file's place gives an untagged track: artist and album from
// the two folders above it, number and title from its own name.
#pragma once

#include <string>
#include <vector>

#include "tools/quillib/builder.h"

// How a file name starts with a number.
enum class LeadingNumber {
  none,       // "99Luftballons", "1984", "Intro"
  spaced,     // "99 Luftballons", "01 Intro": a number or part of the title
  separated,  // "01 - Intro", "01. Intro", "01_Intro", "1-Intro": a track number
};
// `stem` is the name without its extension; `number` and `rest` (the
// title after the number and its separator) are set unless none.
LeadingNumber leading_number(const std::string& stem, int* number, std::string* rest);

// Whether the file names (stems) of one folder number their tracks: at
// least two, each starting with a number followed by a blank or a
// separator. A lone "99 Luftballons" among other names keeps its number.
bool folder_numbers_its_files(const std::vector<std::string>& stems);

// Fills number, title, album and artist from `relative_path`. A number
// followed by a blank only is the track number when written with a
// leading zero ("01 Intro") or when `numbered_folder` says the folder
// numbers its files; otherwise it is part of the title.
void names_from_path(const std::string& relative_path, bool numbered_folder, LibTrack* t);
