// The debug log: prefixed lines on standard output, filtered by the level
// from DEBUG_LEVEL. LOG evaluates nothing when its level is above the
// process's debug level; every printed message is followed by a flush.
#pragma once

#include <cstdint>

extern int32_t debug_level;

// The program part of the prefix: "ucd  " or "quild".
void log_set_program(const char* program);

// Prints the prefix and the message; used through LOG.
void log_print(const char* tag, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

#define LOG(level, tag, ...)                                  \
  do {                                                        \
    if (debug_level >= (level)) log_print((tag), __VA_ARGS__); \
  } while (0)

// Start of main: the debug level from DEBUG_LEVEL (text that is no number
// gives 0) and, when DEBUG_LOG is set, standard output and standard error
// reopened onto /dos/logfile.txt. Sets the prefix's program part.
void log_setup(const char* program);
