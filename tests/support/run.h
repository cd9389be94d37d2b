// Shell commands run by tests, benchmarks and fixtures (tools of this build
// through launch_command, sox, ...): the one place that calls system().
#pragma once

#include <string>
#include <utility>

// Runs `cmd` with /bin/sh. Its exit status, or -1 when it did not exit
// normally. Its standard output and error go to `output` when given,
// otherwise nowhere.
int run(const std::string& cmd, std::string* output = nullptr);

// Runs `cmd` in a subshell with an empty standard input: its exit status
// (as run gives it) and everything it wrote to standard output and error.
std::pair<int, std::string> command_output(const std::string& cmd);

// Runs `cmd` with its output left as it is (the test's own); throws
// std::runtime_error with `hint` and the command when it does not exit 0.
void run_or_throw(const std::string& cmd, const std::string& hint = "");
