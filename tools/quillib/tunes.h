// Short tunes for the tracks of a sample library: each track's file is
// made (MP3 or WAV by its name) with a little plucked melody as long as the
// track's length, so a sample drive holds real music without any audio in
// the source tree. Files that exist are left alone.
#pragma once

#include <string>

#include "tools/quillib/builder.h"

// Makes the missing files of the plan's tracks under `dos_dir`; the number
// made, or -1 with a message.
int make_tunes(const LibraryPlan& plan, const std::string& dos_dir, std::string* error);
