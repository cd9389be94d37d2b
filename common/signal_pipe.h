// Signals turned into work on the main loop, for both daemons: a handler
// that only writes the signal's number as one byte into a pipe, which the
// loop's select() watches and reads; and the handler of a crash.
//
// quild keeps the pipe open for its whole life. ucd opens it for a pause
// and closes it when the pause ends or is cancelled, which also discards a
// byte of a timer that fired meanwhile; while it is closed, the handler
// writes nothing.
#pragma once

// Creates the pipe (both ends non-blocking and close-on-exec), closing an
// earlier one first. false when pipe() fails.
bool signal_pipe_open();
// Closes both ends (a pause that ended; a forked child that stays).
void signal_pipe_close();
// The read end for select(); -1 while closed.
int signal_pipe_fd();
// The next signal number waiting in the pipe; -1 when none.
int signal_pipe_next();

// Installs the handler that writes the signal's number into the pipe
// (restarting interrupted calls). A child forked a moment ago that still
// has the handler takes the signal's default action instead. false when
// sigaction fails.
bool signal_to_pipe(int signo);

// SIGSEGV: "<program> segv" on standard output and exit status 1.
void install_crash_handler(const char* program);
