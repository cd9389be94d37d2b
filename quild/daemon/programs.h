// Work of the media daemon outside its requests: the programs started from
// /dos/exec.ini, the library warm-up on the interval timer, and the
// bookmark writer.
#pragma once

#include <cstdint>
#include <sys/types.h>

// Process id of the running bookmark writer, 0 when none.
extern pid_t sync_pid;
// 1 while the warm-up has playlists left to load.
extern int reload_timer;

// The program table /dos/exec.ini.
constexpr const char* EXEC_INI = "/dos/exec.ini";

// Reads the program table once through a safe open, checks its signature
// over the bytes read, and serves every later lookup of its keys from that
// copy (ini_pin). false when it fails: an earlier copy then stays in force.
bool load_program_table();
// A reload: checks the program table again; logs "Corrupted %s" and
// records ERR0002 when it fails (the copy from before stays), SCC0002 when
// it passes.
void reload_program_table();

// Starts each program under startprog, startprog1, startprog2, ... after
// checking its signature in the child.
void start_programs();
// True when `pid` is one of the started programs (so its exit is no
// player's exit).
bool is_started_program(pid_t pid);

// SIGALRM: loads the next playlist, or stops the timer when all are loaded.
void alrm_handler();
void arm_interval_timer(int first_sec, int interval_sec);
void disarm_interval_timer();

// Remembers a disc's bookmark and has a short-lived child write it to the
// drive; dropped while an earlier writer still runs. Returns 1.
int fork_bmk_sync(int disc, int track, int seconds);

// Lets a running bookmark writer finish (its file is written before it
// waits to flush the drive; it is told to stop waiting) and reaps it.
void finish_bookmark_writer();
