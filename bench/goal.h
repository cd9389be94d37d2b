// Each goal of a benchmark ends in a verdict: "met" or "NOT met", so a run
// says plainly which goals it reached.
#pragma once

#include <cstdio>

// Prints "goal: WHAT: met" (or "NOT met"); returns `met`.
inline bool report_goal(const char* what, bool met) {
  printf("goal: %s: %s\n", what, met ? "met" : "NOT met");
  return met;
}
