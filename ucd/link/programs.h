// The programs ucd starts: the disk tool, the logic tool, the companion and
// the hand-over program. Each is verified through a descriptor that is kept
// open and executed itself (common/verified_file.h), so what was checked is
// what runs.
#pragma once

class VerifiedFile;

// In a forked child of ucd, right before its program runs: default signal
// dispositions and no descriptor of the daemon's (serial line, quild's
// sockets, pipes) except `keep`.
void ucd_child_setup(int keep);

// Runs a verified program with up to two arguments (null ends the list) and
// waits for it, retrying the wait while it is interrupted. The raw wait
// status; -1 when the fork fails or the file no longer verifies. The child
// ends with status 127 when the program cannot be executed.
int run_verified_and_wait(VerifiedFile& program, const char* arg1, const char* arg2);

// Verifies the program at a device path and replaces this process with it,
// with one argument. Returns only when that cannot be done.
void exec_program_in_place(const char* path, const char* arg);
