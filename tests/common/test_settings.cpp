/*
 * Tests ini_get, which reads one key's value from an ini file under a temporary root, either
 * within a named section or anywhere in the file. Results and failed opens are cached per file
 * until ini_flush, with room for ten files and ten answers per file. ini_pin supplies text that
 * answers in place of a file, and ini_unpin drops it again. ini_value_is_set applies the rule for
 * true values. The codes seen here are 0 for found, -2 for a missing key and -1 for a file that
 * cannot be opened or for all-null arguments.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/settings.h"
#include "tests/support/temp_root.h"

namespace {

class SettingsTest : public ::testing::Test {
 protected:
  // The cache is process-wide, so flushing on both sides keeps answers from passing between tests.
  void SetUp() override { ini_flush(); }
  void TearDown() override { ini_flush(); }

  // Asks one key; returns the result and leaves the value in `value`.
  int ask(const char* path, const char* section, const char* key) {
    // Fills value with "untouched" first, so a test can tell whether ini_get wrote to it.
    snprintf(value, sizeof value, "%s", "untouched");
    return ini_get(path, section, key, value);
  }

  TempRoot root;
  char value[INI_VALUE_SIZE];
};

TEST_F(SettingsTest, ValueForms) {
  root.write("/dos/a.ini",
             "plain=value\n"
             "spaced = value\n"
             "double==value\n"
             "trailing=value  \n"
             "crlf=value\r\n"
             "   indented=value\n"
             "\ttabbed=value\n"
             "bare\n"
             "empty=\n"
             "inner=a=b\n");
  // Each key shows one parsing rule: spaces around the key and a run of '=' after it are skipped;
  // trailing spaces are kept but a CR is dropped; leading whitespace is ignored; a line with no
  // '=' reads as an empty value; any later '=' belongs to the value.
  struct Case {
    const char* key;
    int result;
    const char* value;
  } cases[] = {
      {"plain", 0, "value"},      {"spaced", 0, "value"},   {"double", 0, "value"},
      {"trailing", 0, "value  "}, {"crlf", 0, "value"},     {"indented", 0, "value"},
      {"tabbed", 0, "value"},     {"bare", 0, ""},          {"empty", 0, ""},
      {"inner", 0, "a=b"},        {"missing", -2, "untouched"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(ask("/dos/a.ini", nullptr, c.key), c.result);
    EXPECT_STREQ(value, c.value);
  }
}

TEST_F(SettingsTest, Sections) {
  root.write("/dos/s.ini",
             "top=0\n"
             "[main]\n"
             "x=1\n"
             "[other]\n"
             "x=2\n"
             "[ab\n"
             "y=3\n"
             "[]\n"
             "z=4\n"
             "[sec=tion]\n"  // cut at "=", then the last character dropped: "se"
             "w=5\n");
  // A section name is the text after '[' up to '=' or the line end, less its last character, so
  // "[ab" names "a". A "[]" line leaves the section unchanged, which keeps z in "a". A null
  // section finds the first x, the one in [main]. An empty section finds only keys before any
  // header.
  struct Case {
    const char* section;
    const char* key;
    int result;
    const char* value;
  } cases[] = {
      {"main", "x", 0, "1"},   {"other", "x", 0, "2"},  {nullptr, "x", 0, "1"},
      {"none", "x", -2, ""},   {"", "top", 0, "0"},     {"main", "top", -2, ""},
      {"a", "y", 0, "3"},      {"a", "z", 0, "4"},      {"se", "w", 0, "5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section ? c.section : "(null)") + "/" + c.key);
    EXPECT_EQ(ask("/dos/s.ini", c.section, c.key), c.result);
    if (c.result == 0) {
      EXPECT_STREQ(value, c.value);
    }
  }
}

TEST_F(SettingsTest, FileMatchIsExactButCacheIgnoresCase) {
  root.write("/dos/c.ini", "key=lower\nKey=upper\n");
  // Matching inside the file is case-exact, but the cache key ignores case, so after "key" is
  // answered, asking "Key" gets the cached "lower" until ini_flush.
  EXPECT_EQ(ask("/dos/c.ini", nullptr, "key"), 0);
  EXPECT_STREQ(value, "lower");
  EXPECT_EQ(ask("/dos/c.ini", nullptr, "Key"), 0);
  EXPECT_STREQ(value, "lower");  // remembered answer for "key"
  ini_flush();
  EXPECT_EQ(ask("/dos/c.ini", nullptr, "Key"), 0);
  EXPECT_STREQ(value, "upper");
}

TEST_F(SettingsTest, MissesAndFailedOpensAreRememberedUntilFlush) {
  // A failed open gives -1 and is cached, so creating the file afterwards changes nothing until a
  // flush.
  EXPECT_EQ(ask("/dos/late.ini", nullptr, "k"), -1);
  root.write("/dos/late.ini", "k=v\n");
  EXPECT_EQ(ask("/dos/late.ini", nullptr, "k"), -1);

  root.write("/dos/grow.ini", "a=1\n");
  EXPECT_EQ(ask("/dos/grow.ini", nullptr, "b"), -2);
  root.write("/dos/grow.ini", "a=1\nb=2\n");
  EXPECT_EQ(ask("/dos/grow.ini", nullptr, "b"), -2);
  EXPECT_STREQ(value, "untouched");  // the text that was in the buffer on the miss

  // All-null arguments return -1 and also clear the cache, as the next two lookups show by finding
  // the newly written values.
  EXPECT_EQ(ini_get(nullptr, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(ask("/dos/late.ini", nullptr, "k"), 0);
  EXPECT_EQ(ask("/dos/grow.ini", nullptr, "b"), 0);
  EXPECT_STREQ(value, "2");
}

TEST_F(SettingsTest, EleventhFileAndEleventhAnswerAreNeverRemembered) {
  // Eleven files are read once each and only the first ten are cached, so after the rewrite f0
  // still answers "old" while f10 is read again and answers "new".
  for (int i = 0; i < 11; ++i)
    root.write("/dos/f" + std::to_string(i) + ".ini", "k=old\n");
  for (int i = 0; i < 11; ++i)
    EXPECT_EQ(ask(("/dos/f" + std::to_string(i) + ".ini").c_str(), nullptr, "k"), 0);
  root.write("/dos/f0.ini", "k=new\n");
  root.write("/dos/f10.ini", "k=new\n");
  ask("/dos/f0.ini", nullptr, "k");
  EXPECT_STREQ(value, "old");
  ask("/dos/f10.ini", nullptr, "k");
  EXPECT_STREQ(value, "new");

  ini_flush();
  std::string lines;
  // The same limit holds within one file: of eleven answers, the first ten are cached and k10 is
  // read afresh.
  for (int i = 0; i < 11; ++i) lines += "k" + std::to_string(i) + "=old\n";
  root.write("/dos/many.ini", lines);
  for (int i = 0; i < 11; ++i)
    EXPECT_EQ(ask("/dos/many.ini", nullptr, ("k" + std::to_string(i)).c_str()), 0);
  root.write("/dos/many.ini", "k0=new\nk10=new\n");
  ask("/dos/many.ini", nullptr, "k0");
  EXPECT_STREQ(value, "old");
  ask("/dos/many.ini", nullptr, "k10");
  EXPECT_STREQ(value, "new");
}

TEST_F(SettingsTest, LongLinesAndKeys) {
  std::string long_key(200, 'k');
  std::string long_value(600, 'v');
  root.write("/dos/l.ini", long_key + "=1\nshort=" + long_value + "\n");
  // Only the first 127 characters of a key part are kept.
  EXPECT_EQ(ask("/dos/l.ini", nullptr, long_key.substr(0, 127).c_str()), 0);
  EXPECT_STREQ(value, "1");
  // A physical line longer than 511 characters reads as several lines.
  EXPECT_EQ(ask("/dos/l.ini", nullptr, "short"), 0);
  // The first 511 characters include the 6 of "short=", so the value holds 505 'v' characters, and
  // the rest of the line is read as a separate line.
  EXPECT_EQ(strlen(value), 511u - strlen("short="));
}

// A pinned copy (the checked bytes of a file) answers instead of the drive,
// through flushes, until it is replaced or dropped.
TEST_F(SettingsTest, APinnedCopyAnswersInsteadOfTheDrive) {
  // This first lookup caches the drive's answer, so the pin must take precedence over an answer
  // already in the cache.
  root.write("/dos/exec.ini", "player.mp3=/dos/tunr\n");
  ASSERT_EQ(ask("/dos/exec.ini", nullptr, "player.mp3"), 0);
  ini_pin("/dos/exec.ini", "player.mp3=/dos/pinned\nstartprog=/dos/p\n");
  root.write("/dos/exec.ini", "player.mp3=/dos/evil\nstopper.mp3=/dos/evil\n");
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(ask("/dos/exec.ini", nullptr, "player.mp3"), 0);
    EXPECT_STREQ(value, "/dos/pinned");
    // stopper.mp3 exists only in the rewritten file on the drive, so -2 shows the drive is not
    // read while the pin holds.
    EXPECT_EQ(ask("/dos/exec.ini", nullptr, "stopper.mp3"), -2);
    EXPECT_EQ(ask("/dos/exec.ini", nullptr, "startprog"), 0);
    // Flushing at the end of the first round shows the pin outlives ini_flush.
    ini_flush();
  }
  ini_pin("/dos/exec.ini", "");
  EXPECT_EQ(ask("/dos/exec.ini", nullptr, "player.mp3"), -2) << "an empty copy is an empty file";
  // Once unpinned, lookups read the drive again and see the rewritten file.
  ini_unpin("/dos/exec.ini");
  EXPECT_EQ(ask("/dos/exec.ini", nullptr, "player.mp3"), 0);
  EXPECT_STREQ(value, "/dos/evil");
}

TEST(SettingsFlag, YesNoRule) {
  struct Case {
    const char* value;
    bool set;
  } cases[] = {{"true", true}, {"on", true},    {"1", true},   {"-3", true},
               {"7x", true},   {"True", false}, {"ON", false}, {"0", false},
               {"", false},    {"yes", false},  {"off", false}};
  // Only the exact lowercase words "true" and "on", or text that starts with a non-zero integer
  // such as "-3" or "7x", count as set; other cases, "0", empty text and any other word do not.
  for (const Case& c : cases) EXPECT_EQ(ini_value_is_set(c.value), c.set) << c.value;
}

}  // namespace
