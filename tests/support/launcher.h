// Programs of this build that tests start (the daemon, the tools, the
// simulation player) go through an optional launcher: QUIL_TEST_LAUNCHER,
// when set, holds words that come before the program, for example
// "qemu-arm -L /usr/arm-linux-gnueabihf" when the tests of the ARM build run
// on a PC. Unset or empty, programs start as they stand. The words are split
// at blanks; quoting is not supported.
#pragma once

#include <string>
#include <vector>

// The launcher's words; empty without a launcher.
std::vector<std::string> test_launcher();

// `program` and `args` as an argument vector, after the launcher's words.
std::vector<std::string> launch_argv(const std::string& program,
                                     const std::vector<std::string>& args = {});

// For shell commands (system()): `program` after the launcher's words.
std::string launch_command(const std::string& program);

// Runs an argument vector made by launch_argv (searching PATH for its first
// word, as the launcher may be named without a folder). For a forked child:
// returns only when the program could not be started.
void exec_launched(const std::vector<std::string>& argv);
