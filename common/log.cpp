#include "common/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/time.h>

#include <unistd.h>

#include "common/safe_file.h"

int32_t debug_level = -1;

namespace {
char program_name[8] = "quild";
}

void log_set_program(const char* program) {
  snprintf(program_name, sizeof program_name, "%-5.5s", program);
}

void log_print(const char* tag, const char* fmt, ...) {
  struct timeval tv = {0, 0};
  if (gettimeofday(&tv, nullptr) != 0) perror("gettimeofday");
  long seconds = static_cast<long>(time(nullptr) % 100);
  long hundredths = static_cast<long>((tv.tv_usec % 1000000) / 10000);
  printf("%02li.%02li:%s:%-10.10s: ", seconds, hundredths, program_name, tag);
  va_list ap;
  va_start(ap, fmt);
  vprintf(fmt, ap);
  va_end(ap);
  fflush(nullptr);
}

void log_setup(const char* program) {
  log_set_program(program);
  const char* level = getenv("DEBUG_LEVEL");
  if (level) debug_level = static_cast<int32_t>(strtol(level, nullptr, 10));
  if (getenv("DEBUG_LOG")) {
    // Appended to, created when missing; a link in its place is not
    // followed and anything but a regular file is refused.
    fflush(nullptr);
    int fd = open_for_log("/dos/logfile.txt", false, true);
    if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) perror("freopen stdout");
    if (fd < 0 || dup2(fd, STDERR_FILENO) < 0) perror("freopen stderr");
    if (fd > STDERR_FILENO) close(fd);
  }
}
