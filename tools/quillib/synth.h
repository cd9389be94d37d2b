// Synthetic libraries of any size, the same for the same arguments: made-up
// artists, albums of about ten tracks, a dozen genres, and playlists that
// cut the tracks into consecutive runs.
#pragma once

#include <cstdint>

#include "tools/quillib/builder.h"

LibraryPlan synth_library(int tracks, int playlists, uint32_t seed);
