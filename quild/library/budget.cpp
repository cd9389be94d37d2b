/*
 * Keeps one running byte count for all library caches: take refuses any request that would pass
 * LIBRARY_CACHE_BUDGET and logs only the first refusal, force adds regardless, and give stops at
 * zero.
 */
#include "quild/library/budget.h"

#include "common/drive_limits.h"
#include "common/log.h"

namespace {
size_t used = 0;
}  // namespace

bool library_budget_take(size_t bytes) {
  if (used + bytes > static_cast<size_t>(LIBRARY_CACHE_BUDGET)) {
    static bool told = false;
    if (!told)
      LOG(-2, "pl_init", "The library's caches reach %lld MiB: what does not fit is not kept\n",
          static_cast<long long>(LIBRARY_CACHE_BUDGET / MiB));
    told = true;
    return false;
  }
  used += bytes;
  return true;
}

void library_budget_force(size_t bytes) { used += bytes; }

void library_budget_give(size_t bytes) { used -= bytes < used ? bytes : used; }

size_t library_budget_used() { return used; }
