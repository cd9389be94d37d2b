// Faults between the daemons and on the line: quild going away and coming
// back under a running ucd, garbage and flipped bits on the serial line
// while the head unit plays.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "tests/integration/ucd_rig.h"
#include "tests/support/fake_quild.h"
#include "tools/quilhu/packet_format.h"
#include "ucd/link/packets.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<uint8_t> play_payload(int disc, int track) {
  return {0, static_cast<uint8_t>(track), 0, static_cast<uint8_t>(disc), 0, 0};
}

size_t lines_in(const std::string& path) {
  std::istringstream in(read_file(path));
  size_t n = 0;
  for (std::string l; std::getline(in, l);) n += !l.empty();
  return n;
}

TEST(UcdReconnects, AQuildRestartedUnderUcdServesTheHeadUnitAgain) {
  UcdRig rig;
  for (int d = 1; d <= 2; ++d) {
    std::string file = "/dos/m/" + std::to_string(d) + ".mp3";
    rig.drive.write_track(file, 5);
    rig.drive.write_playlist(d, {file});
  }
  std::string sim_log = rig.drive.dir() + "/sim.log";
  ASSERT_TRUE(rig.start_quild({"QUIL_SIM_SPEED=1", "QUIL_SIM_LOG=" + sim_log}));
  ASSERT_TRUE(rig.start_ucd({}, {"DEBUG_LEVEL=0"}));
  ASSERT_TRUE(rig.link.send(PLAY, play_payload(1, 1)));
  ASSERT_TRUE(eventually([&] { return lines_in(sim_log) == 1; }));

  rig.quild->kill_now();
  // Without quild the head unit still gets answers (a disc that cannot be
  // checked is out of range).
  ASSERT_TRUE(rig.link.send(PLAY, play_payload(2, 1)));
  EXPECT_TRUE(rig.link.wait_for(PACKET_ERROR, 2000));

  ASSERT_TRUE(rig.start_quild({"QUIL_SIM_SPEED=1", "QUIL_SIM_LOG=" + sim_log}));
  auto back = Clock::now();
  bool playing = false;
  while (!playing && Clock::now() - back < std::chrono::seconds(5)) {
    rig.link.send(PLAY, play_payload(2, 1));
    playing = eventually([&] { return lines_in(sim_log) >= 2; }, 300);
  }
  double seconds = std::chrono::duration<double>(Clock::now() - back).count();
  EXPECT_TRUE(playing) << rig.ucd_output();
  EXPECT_LT(seconds, 3.0);
  RecordProperty("seconds_to_play_after_restart", std::to_string(seconds));
  printf("a PLAY was served %.2f s after quild came back\n", seconds);
  EXPECT_NE(std::string::npos, rig.ucd_output().find("Connected to media daemon again"));
}

TEST(UcdReconnects, TheNewQuildGetsTheHeadUnitsSession) {
  UcdRig rig;
  auto fake = std::make_unique<FakeQuild>();
  ASSERT_TRUE(rig.start_ucd());
  // A head unit without a display that stops at the end of a disc, in the
  // artist view.
  ASSERT_TRUE(rig.link.send(SESSION, {1, 0x01, 0x02, 0x00}));
  ASSERT_TRUE(eventually([&] { return !fake->requests(MSG_DISABLE_TEXT).empty(); }));
  fake.reset();  // quild goes away
  fake = std::make_unique<FakeQuild>();
  ASSERT_TRUE(eventually([&] { return !fake->requests(MSG_DISABLE_TEXT).empty(); }, 4000));
  EXPECT_EQ(1u, fake->requests(MSG_BROWSE_ARTISTS).size());
  EXPECT_EQ(1u, fake->requests(MSG_STOP_AT_DISC_END).size());
  EXPECT_TRUE(fake->requests(MSG_ANNOUNCE_ON).empty());
}

}  // namespace
