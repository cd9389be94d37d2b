// The recipe for the children of either daemon, and running a verified
// program with it.
//
// A forked child resets every signal to its default disposition and
// unblocks them all (the daemon's handlers write into the daemon's pipe and
// must never run in a child), closes what it must not hold of the daemon's
// (the serial line, sockets, pipes), then executes its program from the
// sealed copy that was checked (common/verified_file.h), or ends with
// _exit(127) when it cannot: a child never returns into daemon code.
#pragma once

#include <initializer_list>

class VerifiedFile;

// Step one, in the child: every signal to SIG_DFL, then an empty signal
// mask. A child that installs a handler of its own resets the dispositions,
// installs it and only then empties the mask, so that a signal the daemon
// sent it meanwhile (blocked across the fork) waits for its handler.
void child_reset_signals();
void child_reset_dispositions();
void child_unblock_signals();

// Step two, in the child: closes every descriptor above standard error but
// those in `keep`.
void child_close_descriptors(std::initializer_list<int> keep);

// Both steps.
void child_setup(std::initializer_list<int> keep);

// Runs a verified program with up to two arguments (null ends the list) and
// waits for it, retrying the wait while it is interrupted. The raw wait
// status; -1 when the fork fails. The child ends with status 127 when the
// program cannot be executed.
int run_verified_and_wait(const VerifiedFile& program, const char* arg1, const char* arg2);

// Runs a verified tool on a verified image and waits for it: the tool gets
// the image as "/proc/self/fd/N", the sealed copy that was checked, which it
// inherits; never the image's path on the drive. The raw wait status.
int run_verified_on_image(const VerifiedFile& program, const VerifiedFile& image);
