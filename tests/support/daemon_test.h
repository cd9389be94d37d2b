// A test of the real quild in a fresh drive, with the simulation player
// logging its starts: the daemon's output is shown when the test fails.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/drive.h"
#include "tests/support/quild_process.h"

class DaemonTest : public ::testing::Test {
 protected:
  void SetUp() override { sim_log = drive.dir() + "/sim.log"; }
  void TearDown() override {
    if (HasFailure() && quild) printf("quild output:\n%s\n", quild->output().c_str());
  }
  // Starts quild (simulated seconds pass 50 times as fast) and waits until
  // it answers.
  void start(std::vector<std::string> env = {}) {
    env.push_back("QUIL_SIM_LOG=" + sim_log);
    env.push_back("QUIL_SIM_SPEED=50");
    env.push_back("DEBUG_LEVEL=1");
    quild.reset(new QuildProcess(drive.dir(), env));
    ASSERT_TRUE(quild->wait_ready()) << quild->output();
  }
  // True once the player has been started `n` times in all.
  bool players_started(size_t n) const {
    return eventually([&] {
      std::string log = read_file(sim_log);
      return static_cast<size_t>(std::count(log.begin(), log.end(), '\n')) >= n;
    });
  }

  Drive drive;
  std::string sim_log;
  std::unique_ptr<QuildProcess> quild;
};
