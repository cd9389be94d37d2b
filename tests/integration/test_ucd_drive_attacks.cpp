// The real ucd against a drive prepared by someone who can write the stick
// but holds no built-in key: the programs and images it uses are the sealed
// copies that were checked, no file of the drive keeps it from answering the
// radio, and it never trusts another user's server on quild's socket.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "common/drive_limits.h"
#include "tests/integration/ucd_rig.h"
#include "tests/support/squatter.h"
#include "ucd/headunit/settings_keys.h"
#include "ucd/packets/packet_types.h"

namespace {

const std::vector<std::string> no_quild = {"uC_CONTROLL_OFF=1"};

// A tool rewritten in place and an image renamed over between their checks
// and the exec: the copies that were checked run and are burnt.
TEST(UcdDriveAttacks, ProgramsAndImagesChangedAfterTheirCheckAreNeverUsed) {
  UcdRig rig;
  rig.drive.write("/evil", "#!/bin/sh\necho \"intruder $*\" >> \"$QUIL_ROOT/dos/board.log\"\n");
  rig.drive.write("/evil.bif", "an image nobody signed");
  // Test builds run this in each child between the check and the exec: the
  // disk tool is written into (the same file, new bytes), the image to burn
  // renamed over (after both images were checked, before the first burn).
  std::string armed = rig.drive.path("/armed");
  std::string hook = "if [ -e " + armed + ".tool ]; then rm " + armed + ".tool; cat " + rig.drive.path("/evil") +
                     " > " + rig.drive.path("/dos/hdparm") + "; fi; if [ -e " + armed + ".image ]; then rm " +
                     armed + ".image; cp " + rig.drive.path("/evil.bif") + " " + rig.drive.path("/dos/new.bif") +
                     "; mv " + rig.drive.path("/dos/new.bif") + " " + rig.drive.path("/dos/prog.bif") + "; fi";
  ASSERT_TRUE(rig.start_ucd({}, {"uC_CONTROLL_OFF=1", "QUIL_TEST_BEFORE_EXEC=" + hook}));
  rig.drive.write("/armed.tool", "");
  ASSERT_TRUE(rig.link.send(HDD_WAKEUP, {}));
  EXPECT_TRUE(rig.link.wait_for(HDD_WAKEUP_ACK, 3000));
  EXPECT_FALSE(rig.drive.exists("/armed.tool")) << "the tool was rewritten";
  rig.drive.write("/armed.image", "");
  ASSERT_TRUE(rig.link.send(PROG_PLD, {}));
  EXPECT_TRUE(rig.link.wait_for(PLD_DONE, 5000));
  EXPECT_FALSE(rig.drive.exists("/armed.image")) << "the image was renamed over";
  EXPECT_EQ(std::vector<std::string>({"hdparm -w /dev/hda", "logicburn " + hex_bytes(pattern_bytes(100, 6)),
                                      "logicburn " + hex_bytes(pattern_bytes(100, 5))}),
            board_calls(rig.drive));
}

// A FIFO in place of the settings file reads as a missing file: ucd starts
// and answers at once.
TEST(UcdDriveAttacks, AFifoInPlaceOfTheSettingsFileIsNotWaitedFor) {
  UcdRig rig;
  unlink(rig.drive.path("/dos/quilrig.ini").c_str());
  ASSERT_EQ(mkfifo(rig.drive.path("/dos/quilrig.ini").c_str(), 0644), 0);
  ASSERT_TRUE(rig.start_ucd({}, no_quild)) << rig.ucd_output();
  ASSERT_TRUE(rig.link.send(PING, {}));
  EXPECT_TRUE(rig.link.wait_for(PONG, 1000));
  ASSERT_TRUE(rig.link.send(ENTER_FEATURE, {}));
  EXPECT_TRUE(rig.link.wait_for(MENU_ITEMS, 1000));
  EXPECT_NE(rig.ucd_output().find("/dos/quilrig.ini refused: not a regular file"), std::string::npos)
      << rig.ucd_output();
}

// A script of ten thousand steps (as large as a settings file may be) is
// read once and cut at its cap: the announcement ends and the radio is
// answered at once.
TEST(UcdDriveAttacks, ALongAudioIdScriptIsCut) {
  UcdRig rig;
  std::string script = "menu.0.numitems=1\n";
  for (int i = 0; script.size() < static_cast<size_t>(CAP_SETTINGS) - 64; ++i)
    script += "audioid.1." + std::to_string(i) + "=SYNC\n";
  rig.drive.write_settings(script);
  ASSERT_TRUE(rig.start_ucd({}, no_quild));
  ASSERT_TRUE(rig.link.send(AUDIO_ID, {0, 0, 0, 1}));
  ASSERT_TRUE(rig.link.send(PING, {}));
  EXPECT_TRUE(rig.link.wait_for(PONG, 3000));
  int syncs = 0;
  UcPacket p;
  while (rig.link.wait_for(SYNC, 300, &p)) ++syncs;
  EXPECT_LE(syncs, AUDIO_ID_MAX_STEPS);
  EXPECT_NE(rig.ucd_output().find("cut there"), std::string::npos) << rig.ucd_output();
  ASSERT_TRUE(rig.link.send(ENTER_FEATURE, {}));
  UcPacket items;
  ASSERT_TRUE(rig.link.wait_for(MENU_ITEMS, 1000, &items));
  EXPECT_EQ(std::vector<uint8_t>{1}, items.payload);
}

// A server of another user on quild's socket is never talked to: ucd
// answers the radio on its own, as without quild.
TEST(UcdDriveAttacks, AServerOfAnotherUserIsNotTrusted) {
  std::string why = SocketSquatter::unavailable();
  if (!why.empty()) GTEST_SKIP() << why;
  UcdRig rig;
  SocketSquatter squatter(rig.drive.dir());
  ASSERT_TRUE(squatter.listening());
  ASSERT_TRUE(rig.start_ucd());
  ASSERT_TRUE(rig.link.send(QUERY_TOTAL_DISCS, {}));
  EXPECT_TRUE(rig.link.wait_for(TOTAL_DISCS, 3000));
  EXPECT_NE(rig.ucd_output().find("runs as user " + std::to_string(squatter.uid()) + ", not trusted"),
            std::string::npos)
      << rig.ucd_output();
  EXPECT_EQ(squatter.bytes_received(), 0);
}

}  // namespace
