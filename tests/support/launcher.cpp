/*
 * Turns QUIL_TEST_LAUNCHER into a word prefix for starting programs of this build. The prefix is
 * used either as an argument vector for exec or as a shell command string.
 */
#include "tests/support/launcher.h"

#include <cstdlib>
#include <sstream>
#include <unistd.h>

std::vector<std::string> test_launcher() {
  std::vector<std::string> words;
  const char* text = getenv("QUIL_TEST_LAUNCHER");
  if (text == nullptr) return words;
  std::istringstream in(text);
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

std::vector<std::string> launch_argv(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv = test_launcher();
  argv.push_back(program);
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

std::string launch_command(const std::string& program) {
  std::string cmd;
  for (const std::string& w : test_launcher()) cmd += w + " ";
  return cmd + program;
}

void exec_launched(const std::vector<std::string>& argv) {
  if (argv.empty()) return;
  std::vector<char*> p;
  p.reserve(argv.size() + 1);
  for (const std::string& a : argv) p.push_back(const_cast<char*>(a.c_str()));
  p.push_back(nullptr);
  // execvp returns only on failure, so whatever the caller does next is its error path.
  execvp(p[0], p.data());
}
