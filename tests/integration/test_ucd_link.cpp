// The real ucd on a pseudo-terminal: start-up arguments and environment,
// the serial port's settings, controller detection, and the link protocol
// byte by byte.
#include <gtest/gtest.h>

#include <termios.h>

#include "tests/integration/ucd_rig.h"
#include "tests/support/fake_quild.h"
#include "ucd/packets/packet_types.h"

namespace {

const std::vector<std::string> no_quild = {"uC_CONTROLL_OFF=1"};

TEST(UcdStartup, HelpPrintsTheTextAndExitsAtOnce) {
  UcdRig rig;
  DaemonProcess ucd("ucd/ucd", {"help", "update"}, rig.drive.dir() + "/help.out");
  ASSERT_EQ(0, ucd.wait_exit());
  EXPECT_EQ(
      "Arguments:\nupdate - force update\nblank - blank uC\n"
      "update_noenc - force unencrypted update, depricated?\n\nEnvironment variables:\n"
      "uC_ISP_TIMEOUT - timeout in old-style ISP programming, in uSec\n"
      "uC_TOLVANE_TIMEOUT - timeout in ProtoQuil2 communications, in uSec\n"
      "uC_CONTROL_OFF - Don't connect to media daemon (e.g. - using Tarnlink)\n",
      ucd.output());
}

// The update mode reaches the uC in byte 3 of ARM_STATUS; whether ucd
// connected shows at the fake quild.
TEST(UcdStartup, ArgumentsMarkerFileAndEnvironment) {
  struct Row {
    std::vector<std::string> args;
    bool force_update_file;
    std::vector<std::string> env;
    int mode;
    bool connects;
  } rows[] = {
      {{"update", "blank"}, false, {}, 2, true},
      {{"nonsense"}, false, {}, 0, true},
      {{"nonsense"}, true, {}, 1, true},
      {{"update_noenc"}, true, {}, 3, true},
      {{}, false, {"uC_CONTROL_OFF=1"}, 0, true},
      {{}, false, {"uC_CONTROLL_OFF="}, 0, false},
  };
  for (const Row& r : rows) {
    UcdRig rig;
    FakeQuild fake;
    if (r.force_update_file) rig.drive.write("/dos/forceupdate", "");
    ASSERT_TRUE(rig.start_ucd(r.args, r.env)) << rig.ucd_output();
    EXPECT_EQ(r.mode, rig.arm_status[3]) << r.args.size();
    EXPECT_EQ(r.connects, !fake.requests(MSG_REGISTER_PID).empty());
  }
}

TEST(UcdSerialPort, RawLineWithOrWithoutParityMarks) {
  for (bool parity : {false, true}) {
    UcdRig rig;
    std::vector<std::string> env = no_quild;
    if (parity) env.push_back("CHECK_PARITY=");
    ASSERT_TRUE(rig.start_ucd({}, env));
    termios tio;
    ASSERT_EQ(0, tcgetattr(rig.link.fd(), &tio));
    EXPECT_EQ(parity ? 0x9u : 0x5u, tio.c_iflag);
    EXPECT_EQ(0x8b0u, tio.c_cflag & ~static_cast<tcflag_t>(CBAUD));
    EXPECT_EQ(0u, tio.c_lflag);
    EXPECT_EQ(B115200, cfgetospeed(&tio));
  }
}

TEST(UcdDetection, OldOrSilentControllersAreHandedToTheOldProgram) {
  struct Row {
    int answer;
    bool handed_over;
  } rows[] = {{0x53, false}, {0xbd, true}, {0xdb, true}, {-1, true}};
  for (const Row& r : rows) {
    UcdRig rig;
    rig.link.set_probe_answer(r.answer);
    ASSERT_TRUE(rig.start_ucd({}, {"uC_CONTROLL_OFF=1", "uC_ISP_TIMEOUT=20000"}, false));
    if (r.handed_over) {
      EXPECT_NE(-1, rig.ucd->wait_exit());
      EXPECT_EQ(std::vector<std::string>{"quil update"}, board_calls(rig.drive)) << r.answer;
    } else {
      EXPECT_TRUE(rig.link.wait_for(ARM_STATUS, 3000));
      EXPECT_TRUE(rig.ucd->running());
      EXPECT_TRUE(board_calls(rig.drive).empty());
    }
  }
}

// Byte-level conversations: what ucd writes and how it answers. The
// acknowledgement wait is long (a loaded machine must not make ucd resend)
// except in the tests of what a wait that passes does.
class UcdLinkBytes : public ::testing::Test {
 protected:
  void SetUp() override { start("1000000"); }
  void start(const char* tolvane_usec) {
    ASSERT_TRUE(rig.start_ucd({}, {"uC_CONTROLL_OFF=1", std::string("uC_TOLVANE_TIMEOUT=") + tolvane_usec,
                                   "DEBUG_LEVEL=5"}))
        << rig.ucd_output();
  }
  std::vector<uint8_t> next(size_t n = 1, int ms = 1000) { return rig.read_bytes(n, ms); }
  UcdRig rig;
};

TEST_F(UcdLinkBytes, PongIsFramedAndAcknowledgedByteByByte) {
  rig.write_bytes({PING, 0x9a});
  EXPECT_EQ(std::vector<uint8_t>({PACK, PONG}), next(2));
  rig.write_bytes({HACK});
  EXPECT_EQ(std::vector<uint8_t>{0x90}, next());
  rig.write_bytes({PACK});
  EXPECT_TRUE(next(1, 200).empty());
}

TEST_F(UcdLinkBytes, ChecksumDecidesBetweenPackAndResend) {
  rig.write_bytes({QUERY_TOTAL_DISCS, 0xde});
  EXPECT_EQ(std::vector<uint8_t>{CSUM_NACK}, next(1));
  EXPECT_TRUE(next(1, 200).empty());  // nothing delivered, nothing answered
  rig.write_bytes({QUERY_TOTAL_DISCS, 0xdf});
  // Without quild the count is -1: its pair is 0, 0xff.
  EXPECT_EQ(std::vector<uint8_t>({PACK, TOTAL_DISCS}), next(2));
  rig.write_bytes({HACK});
  EXPECT_EQ(std::vector<uint8_t>{0x00}, next());
  rig.write_bytes({BACK});
  EXPECT_EQ(std::vector<uint8_t>{0xff}, next());
  rig.write_bytes({BNACK});  // the payload again, from its first byte
  EXPECT_EQ(std::vector<uint8_t>{0x00}, next());
  rig.write_bytes({BACK});
  EXPECT_EQ(std::vector<uint8_t>{0xff}, next());
  rig.write_bytes({BACK});
  EXPECT_EQ(std::vector<uint8_t>{0x84}, next());  // 0x7d + 0x00 + 0xff + 0x84 = 0
  rig.write_bytes({PACK});
}

TEST_F(UcdLinkBytes, AHeaderWhileUcdWaitsForHackWinsTheLine) {
  rig.write_bytes({PING, 0x9a});
  EXPECT_EQ(std::vector<uint8_t>({PACK, PONG}), next(2));
  // Instead of HACK, a packet of the uC's own: PONG is dropped.
  rig.write_bytes({QUERY_TOTAL_DISCS, 0xdf});
  EXPECT_EQ(std::vector<uint8_t>({PACK, TOTAL_DISCS}), next(2));
  EXPECT_NE(std::string::npos, rig.ucd_output().find("BLOCK from uC, got valid header"));
}

class UcdLinkTimeOuts : public UcdLinkBytes {
 protected:
  void SetUp() override { start("30000"); }
};

TEST_F(UcdLinkTimeOuts, SixTimeOutsResendTheByteThenThePacketIsDropped) {
  rig.write_bytes({PING, 0x9a});
  EXPECT_EQ(std::vector<uint8_t>({PACK, PONG}), next(2));
  // Never acknowledged: the header goes out six more times, then no more.
  EXPECT_EQ(std::vector<uint8_t>(6, PONG), next(6, 2000));
  EXPECT_TRUE(next(1, 300).empty());
  EXPECT_NE(std::string::npos, rig.ucd_output().find("Too many retries removing packet"));
}

TEST_F(UcdLinkBytes, UnknownHeadersAndTheOldIspCodes) {
  rig.write_bytes({0x99});
  EXPECT_EQ(std::vector<uint8_t>{RESYNC}, next());
  rig.write_bytes({OLD_UTILITY_HALTED});  // no header while the old codes are off
  EXPECT_EQ(std::vector<uint8_t>{RESYNC}, next());
  ASSERT_TRUE(rig.link.send(SESSION, {0, 0x10, 0x01, 0x00}));  // lot 01 00: old codes on
  rig.write_bytes({OLD_UTILITY_HALTED});
  EXPECT_TRUE(next(1, 300).empty());  // taken without checksum or acknowledgement
  EXPECT_NE(std::string::npos, rig.ucd_output().find("Got Utility Halted - No Action"));
  rig.write_bytes({OLD_UTILITY_INFO, 5});
  EXPECT_TRUE(next(1, 300).empty());
  EXPECT_NE(std::string::npos, rig.ucd_output().find("Got Utility Info 5"));
}

TEST_F(UcdLinkTimeOuts, GarbageAndHalfPacketsLeaveTheLineUsable) {
  // A byte that is no header, a header whose packet stops half way, then a
  // good packet: the half packet is dropped after the acknowledgement wait
  // and the good one is answered.
  rig.write_bytes({0x00});
  EXPECT_EQ(std::vector<uint8_t>{RESYNC}, next());
  rig.write_bytes({PLAY, 0x00, 0x01});
  EXPECT_TRUE(next(1, 400).empty());
  rig.write_bytes({PING, 0x9a});
  EXPECT_EQ(std::vector<uint8_t>({PACK, PONG}), next(2));
}

TEST(UcdMainLoop, AutoPongAfterEachQuietInterval) {
  UcdRig rig;
  ASSERT_TRUE(rig.start_ucd({}, {"uC_CONTROLL_OFF=1", "AUTO_PONG=150000"}));
  ASSERT_TRUE(rig.link.send(SETTINGS, {0, 0x01, 0, 0}));  // auto-pong on
  UcPacket p;
  ASSERT_TRUE(rig.link.wait_for(PONG, 2000, &p));
  auto first = p.when;
  ASSERT_TRUE(rig.link.wait_for(PONG, 2000, &p));
  EXPECT_GE(p.when - first, std::chrono::milliseconds(140));
  ASSERT_TRUE(rig.link.send(SETTINGS, {0, 0x00, 0, 0}));  // off again
  rig.link.poll(50);
  rig.link.received().clear();
  EXPECT_FALSE(rig.link.wait_for(PONG, 500));
}

}  // namespace
