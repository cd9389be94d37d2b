// One memory budget for everything quild keeps of the library: texts
// (paths, titles, names), the track database's record caches and the
// categories' entries. They come from files of the drive that nobody signed,
// and no drive may make the daemon keep more than LIBRARY_CACHE_BUDGET of
// them. What does not fit is not kept (the caller shows its default text,
// or reads the drive again), and the log says so once.
#pragma once

#include <cstddef>

// Takes `bytes` from the budget; false when they do not fit.
bool library_budget_take(size_t bytes);
// Gives back what was taken.
void library_budget_give(size_t bytes);
// Takes `bytes` whatever the budget says (what must exist in any case).
void library_budget_force(size_t bytes);
// Bytes taken now.
size_t library_budget_used();
