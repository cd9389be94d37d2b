/*
 * Gate for required signed files: success and failure are each recorded in the error log, and a
 * failure never returns.
 */
#include "ucd/firmware/required_files.h"

#include "common/error_log.h"
#include "common/log.h"
#include "common/verified_file.h"
#include "ucd/firmware/board.h"

void require_verified(VerifiedFile* file, const char* path, SignedKind kind, int64_t max_size,
                      const char* tag, const char* err, const char* scc) {
  if (!file->open(path, kind, max_size)) {
    LOG(-2, tag, "Corrupt %s\n", path);
    error_log(ERROR_LOG_UCD, tag, err);
    blink_forever();
  }
  error_log(ERROR_LOG_UCD, tag, scc);
}
