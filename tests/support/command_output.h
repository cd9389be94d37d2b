// Runs a shell command for a test and takes what it prints.
#pragma once

#include <string>
#include <utility>

// The exit status (-1 when it did not exit) and everything the command
// wrote to standard output and standard error; standard input is empty.
std::pair<int, std::string> command_output(const std::string& shell_command);
