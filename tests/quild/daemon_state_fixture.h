// A fixture for tests of quild's request handlers and track order: one
// signed playlist of three tracks (the last two pieces of one file; track 3
// starts at second 120), one album in album.db, no track index, and the
// daemon's process-wide state cleared before and after.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "common/settings.h"
#include "quild/daemon/clients.h"
#include "quild/daemon/providers.h"
#include "quild/daemon/state.h"
#include "quild/library/library.h"
#include "quild/library/library_internal.h"
#include "tests/support/temp_root.h"
#include "tools/quillib/builder.h"

class DaemonState : public ::testing::Test {
 protected:
  void SetUp() override {
    root.write("/dos/data/Profiles/Default/p0.m3u",
               "/dos/music/a.mp3\n/dos/music/b.mp3\t0\t120\n/dos/music/b.mp3\t120\t240\n");
    std::string error;
    ASSERT_TRUE(sign_files({root.path("/dos/data/Profiles/Default/p0.m3u")}, default_key_path(), &error))
        << error;
    root.write("/dos/data/album.db", "/dos/music/a.mp3\tA\tSomeone\tFirst\tFolk\t100\n");
    reset();
    pl_init();
  }
  void TearDown() override { reset(); }
  static void reset() {
    ini_flush();
    library_reset_process_state();
    clients_reset();
    providers_reset();
    play = PlayState();
  }
  TempRoot root;
};
