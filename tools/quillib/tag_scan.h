// Reading a folder of audio files: tags (TagLib) where the files carry
// them, names from the path for the fields they lack (Artist/Album/NN
// Title.ext).
#pragma once

#include <string>

#include "tools/quillib/builder.h"

// Adds every audio file under `folder` to the plan, in path order; its
// device path is `device_prefix` followed by the path within the folder.
bool scan_music_folder(const std::string& folder, const std::string& device_prefix,
                       LibraryPlan* plan, std::string* error);

// The names a path gives: artist and album from the two folders above the
// file, number and title from its name.
void names_from_path(const std::string& relative_path, LibTrack* t);
