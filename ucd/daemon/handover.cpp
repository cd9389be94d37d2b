/*
 * Replaces this process with the verified /dos/quil, run with "update", after closing the serial
 * line so that program can open it itself.
 */
#include "ucd/daemon/handover.h"

#include <cstdlib>
#include <unistd.h>

#include "common/log.h"
#include "common/verified_file.h"

void hand_over_to_old_program(int serial_fd) {
  close(serial_fd);
  LOG(0, "test_uC_ver", "No response, or bad response, will exec %s\n", HANDOVER_PROGRAM);
  VerifiedFile program;
  if (!program.open(HANDOVER_PROGRAM, SIGNED_PROGRAM, CAP_PROGRAM)) {
    LOG(-2, "main", "Corrupt %s\n", HANDOVER_PROGRAM);
  } else {
    char* argv[3] = {const_cast<char*>(HANDOVER_PROGRAM), const_cast<char*>("update"), nullptr};
    program.exec_in_place(argv);
  }
  // Reached when the program fails verification, or when exec_in_place comes back.
  exit(127);
}
