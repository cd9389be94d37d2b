/*
 * Runs a command through popen with standard error merged and standard input from /dev/null, and
 * collects all of its output. It returns the exit code, or -1 when popen fails or the command did
 * not exit normally.
 */
#include "tests/support/command_output.h"

#include <cstdio>
#include <sys/wait.h>

std::pair<int, std::string> command_output(const std::string& shell_command) {
  std::string out;
  FILE* p = popen(("(" + shell_command + ") 2>&1 </dev/null").c_str(), "r");
  if (!p) return {-1, ""};
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  int st = pclose(p);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}
