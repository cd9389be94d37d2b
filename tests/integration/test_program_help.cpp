// Every program of the build answers --help and --version and does nothing
// else: no socket, no serial line, no file in the device root.
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>

#include "tests/support/drive.h"
#include "tests/support/launcher.h"
#include "tests/support/temp_root.h"

namespace {

std::pair<int, std::string> output_of(const std::string& cmd) {
  std::string out;
  FILE* p = popen((cmd + " 2>&1 </dev/null").c_str(), "r");
  if (!p) return {-1, ""};
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  int st = pclose(p);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

TEST(ProgramHelp, EveryProgramAnswersHelpAndVersionWithoutSideEffects) {
  TempRoot root;
  const std::string listing = "find " + root.dir() + " | sort";
  const std::string before = output_of(listing).second;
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
    auto [help_status, help] = output_of(program + " --help");
    EXPECT_EQ(help_status, 0) << help;
    EXPECT_NE(help.find("usage"), std::string::npos) << help;
    auto [version_status, version] = output_of(program + " --version");
    EXPECT_EQ(version_status, 0) << version;
    EXPECT_EQ(version, std::string(p.name) + " " + QUIL_VERSION + "\n");
    EXPECT_EQ(output_of(listing).second, before);
  }
}

}  // namespace
