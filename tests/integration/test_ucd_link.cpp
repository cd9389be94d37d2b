// The real ucd on a pseudo-terminal: start-up arguments and environment,
// the serial port's settings, controller detection, and the link protocol
// byte by byte as recorded sessions.
#include <gtest/gtest.h>

#include <sstream>
#include <termios.h>

#include "tests/integration/ucd_rig.h"
#include "tests/support/fake_quild.h"
#include "tests/support/four_discs.h"
#include "tests/support/records.h"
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

// Recorded sessions of the line: each line says who acts.
//   "uc XX XX .."   the uC writes these bytes (in one write)
//   "ucd XX XX .."  ucd must answer exactly these bytes, in this order
//   "ucd -"         ucd must stay silent for a while
//   "quild D/T"     quild tells ucd that disc D, track T now plays (and
//                   answers MSG_STATUS with that position from then on)
//   "log TEXT"      ucd's log must show TEXT
// Sessions without quild run ucd with uC_CONTROLL_OFF; sessions with it
// get a fake quild serving four discs. The acknowledgement wait is long (a
// loaded machine must not make ucd resend) except in sessions about what a
// wait that passes does.
struct Session {
  const char* what;
  bool quild;
  const char* ack_wait_usec;
  std::vector<std::string> lines;
};

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<uint8_t> hex(std::istringstream& in) {
  std::vector<uint8_t> out;
  for (std::string b; in >> b;) out.push_back(static_cast<uint8_t>(std::stoul(b, nullptr, 16)));
  return out;
}

// ATC for 3/5, each byte acknowledged: the head unit is told where quild
// plays.
const std::vector<std::string> told_3_5 = {
    "quild 3/5", "ucd 48", "uc ac", "ucd 00", "uc bd", "ucd 05", "uc bd", "ucd 00",
    "uc bd",     "ucd 03", "uc bd", "ucd b0", "uc ce", "ucd -",
};

// SYNC for 3/6 (playing, normal mode, playlists), each byte acknowledged.
const std::vector<std::string> sync_3_6 = {
    "uc ac", "ucd 00", "uc bd", "ucd 06", "uc bd", "ucd 00", "uc bd", "ucd 03", "uc bd", "ucd 00",
    "uc bd", "ucd 00", "uc bd", "ucd 10", "uc bd", "ucd 00", "uc bd", "ucd 6c", "uc ce", "ucd -",
};

const Session sessions[] = {
    {"PING: PONG framed and acknowledged byte by byte", false, "1000000",
     {"uc 66 9a", "ucd ce 70", "uc ac", "ucd 90", "uc ce", "ucd -"}},
    {"the checksum decides between PACK and 0x31; BNACK resends the payload", false, "1000000",
     {"uc 21 de", "ucd 31", "ucd -",
      // Without quild the count is -1: its pair is 0, 0xff.
      "uc 21 df", "ucd ce 7d", "uc ac", "ucd 00", "uc bd", "ucd ff", "uc 42", "ucd 00", "uc bd",
      "ucd ff", "uc bd", "ucd 84", "uc ce", "ucd -"}},
    {"a header while ucd waits for HACK wins the line", false, "1000000",
     {"uc 66 9a", "ucd ce 70", "uc 21 df", "ucd ce 7d", "log BLOCK from uC, got valid header"}},
    {"six time-outs resend the byte, then the packet is dropped", false, "30000",
     {"uc 66 9a", "ucd ce 70", "ucd 70 70 70 70 70 70", "ucd -",
      "log Too many retries removing packet"}},
    {"unknown headers, and the old ISP codes once the session announced them", false, "1000000",
     {"uc 99", "ucd 53", "uc e1", "ucd 53",
      "uc 11 00 10 01 00 de", "ucd ce",  // SESSION, lot 01 00: the old codes on
      "uc e1", "ucd -", "log Got Utility Halted - No Action",  // no checksum, no acknowledgement
      "uc e0 05", "ucd -", "log Got Utility Info 5"}},
    // A uC that acknowledges a byte late takes ucd's resend of it for the
    // next byte; its checksum then fails and it says so. When the late BACK
    // and that rejection come in one read, ucd sends the packet again from
    // its header instead of going on with a packet the uC has dropped.
    {"a rejection behind a late acknowledgement restarts the packet", false, "300000",
     {"uc 21 df", "ucd ce 7d", "uc ac", "ucd 00", "uc bd", "ucd ff", "ucd ff", "uc bd 31", "ucd 7d", "uc ac",
      "ucd 00", "uc bd", "ucd ff", "uc bd", "ucd 84", "uc ce", "ucd -"}},
    {"garbage and a half packet leave the line usable", false, "30000",
     {"uc 00", "ucd 53", "uc 30 00 01", "ucd -", "uc 66 9a", "ucd ce 70"}},
    {"a track change lost to the uC's header is told again as SYNC", true, "1000000",
     told_3_5 + std::vector<std::string>{"quild 3/6", "ucd 79", "uc 66 9a", "ucd ce 7b",
                                         "log EOT/EOD/ATC BLOCKED"} +
         sync_3_6},
    {"a header between two of ucd's bytes: the same repair", true, "1000000",
     told_3_5 + std::vector<std::string>{"quild 3/6", "ucd 79", "uc ac 66 9a", "ucd ce 7b",
                                         "log BLOCK from uC after xACK"} +
         sync_3_6},
};

TEST(UcdLinkSessions, RecordedByteSessions) {
  for (const Session& s : sessions) {
    SCOPED_TRACE(s.what);
    UcdRig rig;
    std::unique_ptr<FakeQuild> quild;
    auto playing = std::make_shared<std::pair<int, int>>(0, 0);
    std::vector<std::string> env = {std::string("uC_TOLVANE_TIMEOUT=") + s.ack_wait_usec, "DEBUG_LEVEL=1"};
    if (s.quild) {
      quild = std::make_unique<FakeQuild>();
      serve_four_discs(*quild);
      quild->answer(MSG_STATUS, STATUS_DONE, [playing](Message& m) {
        m.disc = playing->first, m.track = playing->second, m.seconds = 0, m.param = PLAYSTATE_DISC;
      });
    } else {
      env.push_back("uC_CONTROLL_OFF=1");
    }
    ASSERT_TRUE(rig.start_ucd({}, env)) << rig.ucd_output();
    for (const std::string& line : s.lines) {
      SCOPED_TRACE(line);
      std::istringstream in(line);
      std::string who;
      in >> who;
      if (who == "uc") {
        rig.write_bytes(hex(in));
      } else if (who == "ucd") {
        std::string rest;
        std::getline(in, rest);
        if (rest == " -") {
          ASSERT_EQ(std::vector<uint8_t>{}, rig.read_bytes(1, 300));
        } else {
          std::istringstream bytes(rest);
          std::vector<uint8_t> want = hex(bytes);
          ASSERT_EQ(want, rig.read_bytes(want.size(), 2000));
        }
      } else if (who == "quild") {
        int disc = 0, track = 0;
        char slash;
        in >> disc >> slash >> track;
        *playing = {disc, track};
        ASSERT_EQ(1, quild->send_events(make_msg(MSG_STATUS, disc, track, 0, PLAYSTATE_DISC)));
      } else {
        ASSERT_EQ("log", who);
        std::string text;
        std::getline(in >> std::ws, text);
        EXPECT_TRUE(eventually([&] { return rig.ucd_output().find(text) != std::string::npos; }, 2000))
            << rig.ucd_output();
      }
    }
  }
}

TEST(UcdMainLoop, AutoPongAfterEachQuietIntervalWhileItIsOn) {
  UcdRig rig;
  ASSERT_TRUE(rig.start_ucd({}, {"uC_CONTROLL_OFF=1", "AUTO_PONG=150000"}));
  ASSERT_TRUE(rig.link.send(SETTINGS, {0, 0x01, 0, 0}));  // auto-pong on
  EXPECT_TRUE(rig.link.wait_for(PONG, 2000));
  EXPECT_TRUE(rig.link.wait_for(PONG, 2000)) << "and again after the next quiet interval";
  ASSERT_TRUE(rig.link.send(SETTINGS, {0, 0x00, 0, 0}));  // off again
  rig.link.poll(50);
  rig.link.received().clear();
  EXPECT_FALSE(rig.link.wait_for(PONG, 500));
}

}  // namespace
