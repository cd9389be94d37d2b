// ucd's command handling in-process, against a fake quild: a fresh device
// root, ucd's state as at start, the link layer on an in-memory line whose
// uC acknowledges every byte (what the handlers queue goes out when the
// test reads the replies), and the command connection open.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fake_quild.h"
#include "tests/support/memory_uc.h"
#include "tests/support/temp_root.h"

class UcdFixture : public ::testing::Test {
 protected:
  UcdFixture();
  ~UcdFixture() override;

  // Hands a packet to the dispatcher.
  void packet(int type, std::vector<uint8_t> payload = {});
  // The requests quild got since the last call (registrations left out), as
  // "MSG_NAME disc/track/seconds" with " param=N" when param is set and the
  // text when there is one.
  std::vector<std::string> requests();
  // The packets queued since the last call, sent to the uC and formatted.
  std::vector<std::string> replies();
  void settings(const std::string& content) { root.write("/dos/quilrig.ini", content); }

  TempRoot root;
  FakeQuild fake;
  MemoryUc uc;

 private:
  size_t seen_ = 0;
  size_t replied_ = 0;
};
