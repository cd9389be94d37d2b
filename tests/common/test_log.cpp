/*
 * Tests the LOG macro and error_log. LOG prints a line only when its level is at most the global
 * debug_level, and it skips evaluating its arguments otherwise. Each line starts with a
 * minutes.seconds stamp, then the program name and the tag, each padded or cut to a fixed width.
 * error_log appends "tag: code" lines to one of two log files under a temporary root. It writes
 * only to files that already exist, and it starts a file over once it is past its size limit.
 * file_size reports a file's size and fails on missing files.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "common/error_log.h"
#include "common/log.h"
#include "tests/support/temp_root.h"

namespace {

// A log line: "mm.ss" (two digits, a point, two digits), then `rest`.
bool is_log_line(const std::string& out, const std::string& rest) {
  // The length must be exactly five plus rest, so nothing extra may follow; a 24-character rest
  // needs a 29-character line.
  if (out.size() != 5 + rest.size() || out[2] != '.') return false;
  for (size_t i : {0, 1, 3, 4})
    if (!isdigit(static_cast<unsigned char>(out[i]))) return false;
  return out.compare(5, std::string::npos, rest) == 0;
}

// Counts calls, so a test can see whether LOG evaluated its arguments.
int evaluated = 0;
int touch() { return ++evaluated; }

class LogTest : public ::testing::Test {
 protected:
  // debug_level is process-wide, so it is saved here and restored in TearDown, along with the
  // program name, to keep tests from changing each other's output.
  void SetUp() override { saved = debug_level; }
  void TearDown() override {
    debug_level = saved;
    log_set_program("quild");
  }
  int32_t saved;
};

TEST_F(LogTest, NothingIsEvaluatedBelowTheLevel) {
  // With debug_level at -1, level 0 is above it and is dropped without calling touch(), while
  // level -2 is at or below it and prints.
  debug_level = -1;
  evaluated = 0;
  testing::internal::CaptureStdout();
  LOG(0, "main", "%d\n", touch());
  LOG(-2, "main", "Corrupted %s\n", "/dos/pkeys2.e");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(evaluated, 0);
  EXPECT_NE(out.find("Corrupted /dos/pkeys2.e\n"), std::string::npos);

  // -2 is above -3, so nothing prints.
  debug_level = -3;
  testing::internal::CaptureStdout();
  LOG(-2, "main", "x\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(LogTest, PrefixPadsAndCutsTheTag) {
  debug_level = 0;
  // The program name is padded to five characters and the tag cut or padded to ten;
  // "randomize_disk" keeps only "randomize_", and "main" gains six spaces.
  struct Case {
    const char* program;
    const char* tag;
    const char* expect;
  } cases[] = {
      {"quild", "main", ":quild:main      : hello\n"},
      {"quild", "randomize_disk", ":quild:randomize_: hello\n"},
      {"ucd", "rw_packet", ":ucd  :rw_packet : hello\n"},
  };
  for (const Case& c : cases) {
    log_set_program(c.program);
    testing::internal::CaptureStdout();
    LOG(0, c.tag, "hello\n");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(is_log_line(out, c.expect)) << out;
  }
}

TEST(ErrorLog, AppendsOnlyToExistingFilesAndStartsOverPastTheLimit) {
  TempRoot root;
  // Selector 1 writes to /dos/ucdlog.log; with no such file the call returns 1 and creates
  // nothing.
  EXPECT_EQ(error_log(1, "init", "ERR0102"), 1);
  EXPECT_FALSE(root.exists("/dos/ucdlog.log"));

  root.write("/dos/ucdlog.log", "");
  EXPECT_EQ(error_log(1, "init", "ERR0102"), 0);
  EXPECT_EQ(root.read("/dos/ucdlog.log"), "init: ERR0102\n");

  root.write("/dos/quildlog.log", "");
  // Selectors 0, 2 and -1 all write to /dos/quildlog.log.
  for (int selector : {0, 2, -1}) EXPECT_EQ(error_log(selector, "main", "SCC0001"), 0);
  EXPECT_EQ(root.read("/dos/quildlog.log"), "main: SCC0001\nmain: SCC0001\nmain: SCC0001\n");

  // A file of exactly 16384 bytes is still appended to, gaining 14 bytes for "main: ERR0001\n"; at
  // 16385 bytes the file is replaced by the new line alone.
  root.write("/dos/quildlog.log", std::string(16384, 'x'));
  EXPECT_EQ(error_log(0, "main", "ERR0001"), 0);
  EXPECT_EQ(root.read("/dos/quildlog.log").size(), 16384u + 14u);
  root.write("/dos/quildlog.log", std::string(16385, 'x'));
  EXPECT_EQ(error_log(0, "main", "ERR0001"), 0);
  EXPECT_EQ(root.read("/dos/quildlog.log"), "main: ERR0001\n");
}

TEST(ErrorLog, RefusesNullAndOverlongFields) {
  TempRoot root;
  root.write("/dos/quildlog.log", "");
  EXPECT_EQ(error_log(0, nullptr, "ERR0001"), 1);
  EXPECT_EQ(error_log(0, "main", nullptr), 1);
  // 1025 characters in either field is refused, with nothing written; 1024 is the most accepted,
  // giving 1024 + 2 for ": " + 1024 + 1 for the newline.
  EXPECT_EQ(error_log(0, std::string(1025, 't').c_str(), "c"), 1);
  EXPECT_EQ(error_log(0, "t", std::string(1025, 'c').c_str()), 1);
  EXPECT_EQ(root.read("/dos/quildlog.log"), "");
  EXPECT_EQ(error_log(0, std::string(1024, 't').c_str(), std::string(1024, 'c').c_str()), 0);
  EXPECT_EQ(root.read("/dos/quildlog.log").size(), 1024u + 2 + 1024 + 1);
}

TEST(ErrorLog, FileSizeLeavesSizeAloneOnFailure) {
  TempRoot root;
  // size holds 77 so the test can show that a failed call leaves it untouched.
  int64_t size = 77;
  EXPECT_EQ(file_size("/dos/none", &size), 1);
  EXPECT_EQ(size, 77);
  root.write("/dos/five", "12345");
  EXPECT_EQ(file_size("/dos/five", &size), 0);
  EXPECT_EQ(size, 5);
}

}  // namespace
