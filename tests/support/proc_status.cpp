/*
 * Scans /proc/PID/status token by token. A key equal to `field`, colon included, yields the number
 * after it; otherwise the rest of the line is skipped.
 */
#include "tests/support/proc_status.h"

#include <fstream>
#include <string>

long status_kib(pid_t pid, const char* field) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (f >> key) {
    if (key == field) {
      long v = 0;
      f >> v;
      return v;
    }
    std::string rest;
    std::getline(f, rest);
  }
  return -1;
}
