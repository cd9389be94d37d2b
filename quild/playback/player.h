// The player child process: one external program per track, prompt or
// single file, started with the file and its start second on its command
// line; its exit moves playback on.
#pragma once

#include <sys/types.h>

// nullptr: play the current disc position. Otherwise a path to play as a
// single file, or "TTS.<disc>" for the spoken name of a disc.
void start_mp3player(const char* file);

// Ends the running player (SIGTERM, the stopper program, SIGKILL when it
// will not go) and reaps it before returning; drops the play queue. With
// nothing left to play, event clients are told that playback stopped,
// unless `announce_stop` is false (the caller starts something at once).
void stop_mp3player(bool announce_stop = true);

// Reaps every child that has ended: the player (whose exit moves playback
// on), the bookmark writer, started programs. Called on SIGCHLD.
void wait_child(int signo);

// Runs a program with up to two arguments and waits for it; its wait status.
int run_program(const char* path, const char* arg1, const char* arg2);

// Forgets the programs that passed their check (on a library reload the
// drive may have changed).
void forget_verified_players();
