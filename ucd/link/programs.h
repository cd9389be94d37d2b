// The programs ucd starts: the disk tool, the logic tool, the companion and
// the hand-over program. Each is verified as a sealed copy that is executed
// itself (common/verified_file.h), so what was checked is what runs.
#pragma once

#include <initializer_list>

class VerifiedFile;

// In a forked child of ucd, right before its program runs: default signal
// dispositions and no descriptor of the daemon's (serial line, quild's
// sockets, pipes) except those in `keep`.
void ucd_child_setup(std::initializer_list<int> keep);

// Runs a verified program with up to two arguments (null ends the list) and
// waits for it, retrying the wait while it is interrupted. The raw wait
// status; -1 when the fork fails. The child ends with status 127 when the
// program cannot be executed.
int run_verified_and_wait(const VerifiedFile& program, const char* arg1, const char* arg2);

// Runs a verified tool on a verified image and waits for it: the tool gets
// the image as "/proc/self/fd/N", the sealed copy that was checked, which it
// inherits; never the image's path on the drive. The raw wait status.
int run_verified_on_image(const VerifiedFile& program, const VerifiedFile& image);

// Verifies the program at a device path and replaces this process with it,
// with one argument. Returns only when that cannot be done.
void exec_program_in_place(const char* path, const char* arg);
