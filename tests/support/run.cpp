/*
 * Runs shell commands through system(), sending their output to /dev/null or to a temporary file
 * that is read back and removed, and turns the wait status into an exit code.
 */
#include "tests/support/run.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/temp_root.h"

namespace {

// system() gives -1 when no shell could start; a command killed by a signal also maps to -1.
int exit_status(int st) { return st != -1 && WIFEXITED(st) ? WEXITSTATUS(st) : -1; }

}  // namespace

int run(const std::string& cmd, std::string* output) {
  if (!output) return exit_status(system((cmd + " >/dev/null 2>&1").c_str()));
  std::string name = std::filesystem::temp_directory_path().string() + "/quil-run-XXXXXX";
  int fd = mkstemp(name.data());
  if (fd < 0) return -1;
  // Only the unique name is kept; the shell reopens the file through the redirection.
  close(fd);
  int st = system((cmd + " >'" + name + "' 2>&1").c_str());
  *output = read_file(name);
  unlink(name.c_str());
  return exit_status(st);
}

std::pair<int, std::string> command_output(const std::string& cmd) {
  std::string out;
  // The parentheses make the empty input apply to every part of a compound command.
  int status = run("(" + cmd + ") </dev/null", &out);
  return {status, out};
}

void run_or_throw(const std::string& cmd, const std::string& hint) {
  if (exit_status(system(cmd.c_str())) != 0)
    throw std::runtime_error("failed" + (hint.empty() ? "" : " (" + hint + ")") + ": " + cmd);
}
