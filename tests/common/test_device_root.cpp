/*
 * Checks that device paths get the QUIL_ROOT value put in front of them only when that value is
 * set and non-empty. It checks both the string-returning dev_path and the buffer-filling
 * dev_path_buf. It also checks that a buffer too small for the result gives false and empty text.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/device_root.h"

namespace {

// Sets or removes QUIL_ROOT for one scope, with null meaning unset, and on destruction puts back
// the earlier value or its absence, so one case never leaks its root into later cases or tests.
struct RootGuard {
  RootGuard(const char* value) {
    const char* old = getenv("QUIL_ROOT");
    had = old != nullptr;
    // The value is copied before setenv runs, because the pointer getenv returned may be
    // overwritten once the environment changes.
    if (had) saved = old;
    if (value)
      setenv("QUIL_ROOT", value, 1);
    else
      unsetenv("QUIL_ROOT");
  }
  ~RootGuard() {
    if (had)
      setenv("QUIL_ROOT", saved.c_str(), 1);
    else
      unsetenv("QUIL_ROOT");
  }
  bool had;
  std::string saved;
};

TEST(DeviceRoot, MapsDevicePaths) {
  struct Case {
    const char* root;
    const char* path;
    const char* expect;
  } cases[] = {
      {nullptr, "/dos/exec.ini", "/dos/exec.ini"},
      {"", "/tmp/quilsock", "/tmp/quilsock"},
      {"/r", "/dev/ttyS1", "/r/dev/ttyS1"},
  };
  for (const Case& c : cases) {
    RootGuard g(c.root);
    EXPECT_EQ(dev_path(c.path), c.expect);
    char buf[64];
    EXPECT_TRUE(dev_path_buf(c.path, buf, sizeof buf));
    EXPECT_STREQ(buf, c.expect);
  }
}

TEST(DeviceRoot, BufferTooSmallGivesEmptyText) {
  // The root's 12 characters plus the path's 13 need 26 bytes with the terminator, far over 8, so
  // the call must fail; buf starts as "x" so the test can show the call clears it.
  RootGuard g("/a/long/root");
  char buf[8] = "x";
  EXPECT_FALSE(dev_path_buf("/dos/exec.ini", buf, sizeof buf));
  EXPECT_STREQ(buf, "");
}

}  // namespace
