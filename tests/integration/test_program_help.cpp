// Every program of the build answers --help and --version and does nothing
// else: no socket, no serial line, no file in the device root.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/drive.h"
#include "tests/support/run.h"
#include "tests/support/launcher.h"
#include "tests/support/temp_root.h"

namespace {

TEST(ProgramHelp, EveryProgramAnswersHelpAndVersionWithoutSideEffects) {
  TempRoot root;
  // Sorting makes the listing independent of directory order, so two listings of an unchanged root
  // compare equal.
  const std::string listing = "find " + root.dir() + " | sort";
  // Only the text (.second) is kept; this is the state every program must leave unchanged.
  const std::string before = command_output(listing).second;
  const struct {
    const char* name;
    const char* path;
  } programs[] = {
      {"quild", "quild/quild"},
      {"ucd", "ucd/ucd"},
      {"quilctl", "tools/quilctl/quilctl"},
      {"quilhu", "tools/quilhu/quilhu"},
      {"quilsign", "tools/quilsign/quilsign"},
      {"simplayer", "tools/simplayer/simplayer"},
  };
  for (const auto& p : programs) {
    SCOPED_TRACE(p.name);
    const std::string program = launch_command(binary_dir() + "/" + p.path);
    auto [help_status, help] = command_output(program + " --help");
    EXPECT_EQ(help_status, 0) << help;
    // The help text must contain the lowercase word "usage".
    EXPECT_NE(help.find("usage"), std::string::npos) << help;
    auto [version_status, version] = command_output(program + " --version");
    EXPECT_EQ(version_status, 0) << version;
    // The version output must be exactly the program name, a space, QUIL_VERSION and one newline.
    EXPECT_EQ(version, std::string(p.name) + " " + QUIL_VERSION + "\n");
    // Checked after each program, so one that created or removed any file, such as a socket, is
    // caught by name.
    EXPECT_EQ(command_output(listing).second, before);
  }
}

}  // namespace
