// The order in which tracks play: the random orders (built with the system
// library's srandom/random, so equal seeds give equal orders) and the step
// to the position that plays after the current one.
#pragma once

#include <cstdint>

// Builds the random order of the current disc's tracks.
void randomize_disk();
// Builds the random order over all discs of the current view.
void randomize_all();
// Moves the current position to the one that plays next.
void increment_track();

// The random-over-all entry of a position.
constexpr int RANDOM_ALL_BASE = 10000;
// disc * RANDOM_ALL_BASE + track, for positions from records: 0 (an entry
// no order holds) when that lies beyond int32_t, -1 when below.
int32_t random_all_entry(int32_t disc, int32_t track);
