// The board and file checks of ucd's start-up: the register block, the
// images and tools the daemon will need, their signatures, the scheduling.
#pragma once

class VerifiedFile;

// Runs the checks in order; returns only when all passed (a missing or
// corrupt file blinks forever, a register block that cannot be mapped exits
// with status 1).
void startup_checks();

// The files verified at start-up, kept open so that what runs later is what
// was checked: the disk tool and the application firmware.
VerifiedFile& hdparm_program();
VerifiedFile& firmware_image();
