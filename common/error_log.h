// The error log: one "tag: code" line per integrity check, appended to
// /dos/ucdlog.log (selector 1) or /dos/quildlog.log (any other selector).
// The daemons never create these files; a file past 16384 bytes starts over.
#pragma once

#include <cstdint>

constexpr int ERROR_LOG_UCD = 1;
constexpr int ERROR_LOG_QUILD = 0;
constexpr int64_t ERROR_LOG_LIMIT = 16384;

// 0 when a record was written, 1 otherwise (callers ignore it).
int error_log(int selector, const char* tag, const char* code);

// Stats a device path: 0 and *size set, or 1 and *size untouched.
int file_size(const char* path, int64_t* size);
