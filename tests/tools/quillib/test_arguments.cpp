// quillib's command line: usage errors say what was wrong, and --help and
// --version answer without doing anything else.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>

#include "tests/support/drive.h"
#include "tests/support/launcher.h"
#include "tests/support/temp_root.h"
#include "tools/quillib/arguments.h"

namespace {

// Each case is a command line that must fail to parse and give a message holding the expected
// words, so missing, misplaced, conflicting and out-of-range values are each checked.
TEST(QuillibArguments, UsageErrorsNameWhatWasWrong) {
  struct Case {
    std::vector<std::string> words;
    const char* says;
  } cases[] = {
      {{}, "which command?"},
      {{"burn", "--out", "d"}, "unknown command 'burn'"},
      {{"drive", "--music", "m"}, "drive needs --out DRIVE"},
      {{"drive", "--out", "d"}, "drive needs --music FOLDER"},
      {{"drive", "--music", "m", "--out", "d", "--colour"}, "unknown option '--colour'"},
      {{"drive", "--music", "m", "--out"}, "--out needs a value"},
      {{"drive", "--music", "m", "--out", "d", "--no-sign"}, "--no-sign is not an option of drive"},
      {{"build", "--tracks", "t", "--out", "d", "--player", "p"}, "--player is not an option of build"},
      {{"build", "--out", "d"}, "build needs --tracks LIST.tsv"},
      {{"synth", "--tracks", "many", "--out", "d"}, "--tracks many: give a number of tracks"},
      {{"speak", "--out", "d", "--rate", "1000"}, "--rate 1000: give 80 to 450"},
      {{"speak", "--out", "d", "--jobs", "-1"}, "--jobs -1: give 0"},
      {{"drive", "--music", "m", "--out", "d", "--speak", "--no-speak"}, "--speak and --no-speak together"},
      {{"scan", "stray", "--out", "d"}, "unexpected word 'stray'"},
  };
  for (const Case& k : cases) {
    Arguments a;
    std::string message;
    // Streaming the expected words into the failure names the case that broke.
    EXPECT_EQ(parse_arguments(k.words, &a, &message), ParseOutcome::error) << k.says;
    EXPECT_NE(message.find(k.says), std::string::npos) << message;
  }
  // A valid drive line passes as well: --no-speak and --rate may appear together, unlike --speak
  // with --no-speak.
  Arguments a;
  std::string message;
  ASSERT_EQ(parse_arguments({"drive", "--music", "m", "--out", "d", "--no-speak", "--rate", "200"}, &a, &message),
            ParseOutcome::run)
      << message;
  EXPECT_TRUE(a.no_speak);
  EXPECT_EQ(a.rate, 200);
  // --help wins even where --out would take it as its value, so this is help and not "--out needs
  // a value".
  EXPECT_EQ(parse_arguments({"drive", "--out", "--help"}, &a, &message), ParseOutcome::help);
  // --version is accepted after a command and before its required options.
  EXPECT_EQ(parse_arguments({"synth", "--version"}, &a, &message), ParseOutcome::version);
}

// Runs the built binary with the root as its working folder, so the relative "d" and "m" would
// land inside the root.
TEST(QuillibArguments, HelpAndVersionTouchNothing) {
  TempRoot root;
  struct Case {
    const char* args;
    int status;
    const char* prints;
  } cases[] = {
      {"--help", 0, "usage: quillib drive"},
      {"drive --music m --out d --help", 0, "usage: quillib drive"},
      {"--version", 0, "quillib "},
      {"drive --music m --out d --version", 0, "quillib "},
      {"drive --music m", 2, "quillib: drive needs --out DRIVE (the folder that the box mounts as /dos) (quillib --help tells more)\n"},
  };
  for (const Case& k : cases) {
    // The output file sits beside the root, not in it, so the root holds only what quillib itself
    // might create.
    std::string out = root.dir() + "/../quillib-args.out";
    std::string cmd = "cd " + root.dir() + " && " + launch_command(binary_dir() + "/tools/quillib/quillib") + " " +
                      k.args + " >" + out + " 2>&1";
    int st = system(cmd.c_str());
    // A run that did not exit normally gives -1, which matches no expected status.
    EXPECT_EQ(WIFEXITED(st) ? WEXITSTATUS(st) : -1, k.status) << k.args;
    std::string said = read_file(out);
    unlink(out.c_str());
    EXPECT_NE(said.find(k.prints), std::string::npos) << k.args << ": " << said;
    // No "d" or "m" in the root shows that help, version and usage errors created nothing.
    EXPECT_FALSE(root.exists("/d")) << k.args;
    EXPECT_FALSE(root.exists("/m")) << k.args;
  }
}

}  // namespace
