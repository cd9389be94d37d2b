// What the ucd targets share: ucd's state as at start, its link over an
// in-memory line whose uC (tests/support/memory_uc.h) either acknowledges
// every byte at once or only hands over the bytes an input gives, and the
// fake quild of the tests serving its four-disc library
// (tests/support/four_discs.h) from a thread of its own.
#pragma once

#include "tests/support/memory_uc.h"

extern MemoryUc uc;

// ucd as freshly started on the memory line (the old ISP codes as given),
// the settings cache flushed, the wait timer's signal handled, the command
// connection to the fake quild open.
void fuzz_ucd_restart(bool old_isp);

// The invariants of the link state that must hold between any two steps.
void fuzz_check_link();
