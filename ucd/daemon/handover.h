// The hand-over to the program that serves older controllers: a uC that
// does not answer the probe the current way is served by /dos/quil, which
// takes this process's place.
#pragma once

constexpr const char* HANDOVER_PROGRAM = "/dos/quil";

// Closes the serial line (the program opens it anew), verifies the program
// and executes it with "update" in place of this process. Never returns:
// exits with status 127 when the program cannot be run.
[[noreturn]] void hand_over_to_old_program(int serial_fd);
