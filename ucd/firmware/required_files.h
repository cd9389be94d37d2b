// The board's signed files that ucd cannot do without (the firmware and
// boot images, the disk and logic tools and images): one that fails its
// check is logged and recorded, and the box blinks for ever rather than use
// it.
#pragma once

#include <cstdint>

#include "common/signature.h"

class VerifiedFile;

// Opens and verifies `path` into `file` (at most `max_size` bytes). On
// success records `scc` in the error log; on failure logs "Corrupt <path>"
// under `tag`, records `err` and blinks for ever.
void require_verified(VerifiedFile* file, const char* path, SignedKind kind, int64_t max_size,
                      const char* tag, const char* err, const char* scc);
