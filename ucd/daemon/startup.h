// ucd's start-up, in order: logging, the marker file and the arguments, the
// board and file checks, the serial port, the time-outs, controller
// detection, the connections to quild, the signal handlers and the board
// status announcement.
#pragma once

// Reads the arguments ("update", "blank", "update_noenc", "help"; the last
// one wins, others are ignored) into the update mode; prints the help and
// exits 0 for "help".
void parse_arguments(int argc, char** argv);

// The help text: the arguments and the environment variables.
void print_ucd_help();

// Everything before the main loop. Returns when the loop can start.
void ucd_startup(int argc, char** argv);
