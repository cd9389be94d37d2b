#include "common/error_log.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include <unistd.h>

#include "common/device_root.h"
#include "common/safe_file.h"

namespace {
constexpr size_t MAX_FIELD = 1024;
}

int file_size(const char* path, int64_t* size) {
  static struct stat st;
  if (dev_stat(path, &st) != 0) return 1;
  *size = static_cast<int64_t>(st.st_size);
  return 0;
}

int error_log(int selector, const char* tag, const char* code) {
  if (!tag || !code) return 1;
  if (strlen(tag) > MAX_FIELD || strlen(code) > MAX_FIELD) return 1;
  const char* path = selector == ERROR_LOG_UCD ? "/dos/ucdlog.log" : "/dos/quildlog.log";
  int64_t size = 0;
  if (file_size(path, &size) != 0) return 1;
  // A link in the log's place is not followed: a drive must not make the
  // daemon append to, or cut, a file elsewhere.
  int fd = open_for_log(path, size > ERROR_LOG_LIMIT, false);
  if (fd < 0) return 1;
  FILE* f = fdopen(fd, "w");
  if (!f) {
    close(fd);
    return 1;
  }
  fprintf(f, "%s: %s\n", tag, code);
  fclose(f);
  return 0;
}
