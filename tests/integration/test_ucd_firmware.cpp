// Firmware images and the logic device through the real ucd: what the
// simulated uC receives, the start-up checks, and the logic tool's runs.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/integration/ucd_rig.h"
#include "tests/support/fake_quild.h"
#include "tests/support/records.h"
#include "tools/quilhu/packet_format.h"
#include "ucd/firmware/pac.h"
#include "ucd/packets/packet_fields.h"
#include "ucd/packets/packet_types.h"

namespace {

// No quild. The rig's acknowledgement wait is long, so a loaded machine
// never makes ucd resend; the tests of lost bytes shorten it.
const std::vector<std::string> no_quild = {"uC_CONTROLL_OFF=1"};
const std::vector<std::string> quick = {"uC_CONTROLL_OFF=1", "uC_TOLVANE_TIMEOUT=200000"};

std::string image_of(const std::vector<uint8_t>& v, size_t n) {
  return std::string(v.begin(), v.begin() + static_cast<long>(std::min(n, v.size())));
}

// The FIRMWARE_DATA packets of one transfer, formatted.
std::vector<std::string> transfer(UcdRig& rig, int request) {
  EXPECT_TRUE(rig.link.send(request, {}));
  std::vector<std::string> out;
  UcPacket p;
  while (rig.link.wait_for(-1, 1000, &p)) {
    out.push_back(format_packet(p.type, p.payload));
    if (!p.payload.empty() && p.payload[0] == 1) break;
  }
  return out;
}

bool blinks(const Drive& d) {
  uint8_t first = board_register(d, 3);
  for (int i = 0; i < 30; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if ((board_register(d, 3) ^ first) & 1) return true;
  }
  return false;
}

TEST(UcdFirmware, ASixtyFourKilobyteImageArrivesByteExact) {
  UcdRig rig(65535);
  ASSERT_TRUE(rig.start_ucd({}, no_quild));
  rig.drive.write("/dos/forceupdate", "");
  ASSERT_TRUE(rig.hu.send(FIRMWARE_REQUEST));
  for (int i = 0; i < 600 && !rig.hu.image_complete(); ++i) rig.hu.pump(100);
  ASSERT_TRUE(rig.hu.image_complete());
  EXPECT_EQ(0x0800, rig.hu.image_base());
  EXPECT_EQ(8192, rig.hu.blocks());
  EXPECT_TRUE(image_of(rig.hu.image(), 65535) == pattern_bytes(65535, 1));
  // After the end packet ucd flushes the disks: then the marker is gone (one
  // update asked, one done) and the transfer line down again.
  EXPECT_TRUE(eventually([&] {
    return !rig.drive.exists("/dos/forceupdate") && (board_register(rig.drive, 3) & 0x10) == 0;
  }));
}

TEST(UcdFirmware, BlocksOfSmallImages) {
  struct Row {
    int size;
    size_t bytes_in_file;
    std::vector<std::string> packets;
  } rows[] = {
      {16, 16,
       {"FIRMWARE_DATA kind=2 08 00 00 00 00 00 00 00",
        "FIRMWARE_DATA kind=0 00 01 02 03 04 05 06 07",
        "FIRMWARE_DATA kind=0 08 09 0a 0b 0c 0d 0e 0f",
        "FIRMWARE_DATA kind=1 08 09 0a 0b 0c 0d 0e 0f"}},
      {0, 0, {"FIRMWARE_DATA kind=2 08 00 00 00 00 00 00 00", "FIRMWARE_DATA kind=1 08 00 00 00 00 00 00 00"}},
      {10, 10,
       {"FIRMWARE_DATA kind=2 08 00 00 00 00 00 00 00",
        "FIRMWARE_DATA kind=0 00 01 02 03 04 05 06 07",
        "FIRMWARE_DATA kind=0 08 09 02 03 04 05 06 07",
        "FIRMWARE_DATA kind=1 08 09 02 03 04 05 06 07"}},
      // A file shorter than its header says is not sent: the uC gets the
      // base address and nothing more, never a truncated image.
      {16, 12, {"FIRMWARE_DATA kind=2 00 00 00 00 00 00 00 00"}},
  };
  for (const Row& r : rows) {
    UcdRig rig;
    std::string bytes;
    for (size_t i = 0; i < r.bytes_in_file; ++i) bytes += static_cast<char>(i);
    rig.drive.write_signed("/dos/firmware.pac", make_pac(0x5101, 3, 0x0800, r.size, bytes));
    ASSERT_TRUE(rig.start_ucd({}, no_quild));
    EXPECT_EQ(r.packets, transfer(rig, FIRMWARE_REQUEST)) << r.size << " " << r.bytes_in_file;
  }
}

TEST(UcdFirmware, ALostAcknowledgementIsResentAndTheImageStillArrivesWhole) {
  UcdRig rig(256);
  ASSERT_TRUE(rig.start_ucd({}, quick));
  // Bytes from ucd count from the first after its start: lose a few in the
  // middle of the transfer (header, payload and checksum bytes alike).
  long base = rig.link.bytes_from_ucd();
  for (long i : {40L, 41L, 100L, 155L, 199L}) rig.link.set_fault(base + i, {UcLink::Fault::drop});
  UcLink::FaultSpec wrong;
  wrong.kind = UcLink::Fault::wrong;
  rig.link.set_fault(base + 250, wrong);
  ASSERT_TRUE(rig.hu.send(FIRMWARE_REQUEST));
  for (int i = 0; i < 100 && !rig.hu.image_complete(); ++i) rig.hu.pump(100);
  ASSERT_TRUE(rig.hu.image_complete());
  EXPECT_TRUE(image_of(rig.hu.image(), 256) == pattern_bytes(256, 1));
  EXPECT_EQ(32, rig.hu.blocks());
}

TEST(UcdFirmware, ASilentUcEndsTheTransferWithinTheRetries) {
  UcdRig rig(4096);
  std::vector<std::string> env = quick;
  env.push_back("DEBUG_LEVEL=0");
  ASSERT_TRUE(rig.start_ucd({}, env));
  ASSERT_TRUE(rig.link.send(FIRMWARE_REQUEST, {}));
  ASSERT_TRUE(rig.link.wait_for(FIRMWARE_DATA, 1000));
  rig.link.set_never_ack(true);
  long start = rig.link.bytes_from_ucd();
  // The byte that goes unacknowledged is resent six times, then the block
  // is dropped and the transfer ends: the line falls quiet. (The deadline
  // only ends a test whose ucd never falls quiet.)
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  long seen = -1;
  while (seen != rig.link.bytes_from_ucd() && std::chrono::steady_clock::now() < deadline) {
    seen = rig.link.bytes_from_ucd();
    rig.link.poll(300);
  }
  EXPECT_LE(rig.link.bytes_from_ucd() - start, 1 + 6) << "one byte and its six resends";
  rig.link.set_never_ack(false);
  rig.link.received().clear();
  ASSERT_TRUE(rig.link.send(PING, {}));
  EXPECT_TRUE(rig.link.wait_for(PONG, 1000));  // back in its loop
  EXPECT_NE(std::string::npos, rig.ucd_output().find("aborted"));
}

TEST(UcdFirmware, LegacyTransferWhileTheOldIspCodesAreOn) {
  UcdRig rig(24);
  ASSERT_TRUE(rig.start_ucd({}, no_quild));
  ASSERT_TRUE(rig.link.send(SESSION, {0, 0x10, 0x01, 0x00}));
  rig.link.set_legacy(true);
  rig.link.send_raw({OLD_FIRMWARE_REQUEST});
  std::vector<UcPacket> got;
  UcPacket p;
  while (rig.link.wait_for(-1, 1000, &p)) {
    got.push_back(p);
    if (p.payload[0] == 1) break;
  }
  ASSERT_EQ(5u, got.size());
  EXPECT_EQ(std::vector<uint8_t>({2, 0x08, 0x00}), got[0].payload);  // 3 bytes of a base packet
  EXPECT_EQ(9u, got[1].payload.size());
  EXPECT_EQ(std::vector<uint8_t>{1}, got[4].payload);  // 1 byte of the end packet
  std::string image;
  for (int i = 1; i <= 3; ++i) image += std::string(got[i].payload.begin() + 1, got[i].payload.end());
  EXPECT_TRUE(image == pattern_bytes(24, 1));
}

TEST(UcdFirmware, TamperedFilesAtStartUpBlinkAndAreLogged) {
  struct Row {
    const char* file;
    const char* code;
  } rows[] = {{"/dos/firmware.pac", "init: ERR0102"}, {"/dos/hdparm", "init: ERR0106"}};
  for (const Row& r : rows) {
    UcdRig rig;
    rig.drive.write(r.file, rig.drive.read(r.file) + "x");
    rig.ucd = std::make_unique<DaemonProcess>("ucd/ucd", std::vector<std::string>{},
                                              rig.drive.dir() + "/ucd.out", no_quild);
    EXPECT_TRUE(blinks(rig.drive)) << r.file;
    EXPECT_NE(std::string::npos, rig.drive.read("/dos/ucdlog.log").find(r.code));
    EXPECT_EQ(0, rig.link.probes_seen());
  }
}

TEST(UcdFirmware, BootImagesByGenerationAndTheirChecks) {
  struct Row {
    int generation;
    const char* tampered;  // null: none
    const char* log;
    int blocks;
  } rows[] = {
      {4, nullptr, "processpack: SCC0100", 4},
      {5, nullptr, "processpack: SCC0101", 5},
      {4, "/dos/boot.pac", "processpack: ERR0100", -1},
      {5, "/dos/boot5.pac", "processpack: ERR0101", -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.log);
    UcdRig rig;
    if (r.tampered) rig.drive.write(r.tampered, rig.drive.read(r.tampered) + "x");
    ASSERT_TRUE(rig.start_ucd({}, no_quild));
    ASSERT_TRUE(rig.link.send(UTILITY_INFO, {static_cast<uint8_t>(r.generation)}));
    ASSERT_TRUE(rig.hu.send(BOOT_FIRMWARE_REQUEST));
    if (r.blocks < 0) {
      EXPECT_TRUE(blinks(rig.drive));
      EXPECT_FALSE(rig.link.wait_for(FIRMWARE_DATA, 300));
    } else {
      for (int i = 0; i < 50 && !rig.hu.image_complete(); ++i) rig.hu.pump(100);
      EXPECT_EQ(r.blocks, rig.hu.blocks());
    }
    EXPECT_NE(std::string::npos, rig.drive.read("/dos/ucdlog.log").find(r.log));
  }
}

Message status_event(int disc, int track) { return make_msg(MSG_STATUS, disc, track, 0, PLAYSTATE_DISC); }

// A transfer sends its base packet, every block and its end packet, each
// acknowledged, whatever else waits or happens: track changes that wait are
// told before the base packet, one that happens during the transfer after
// the end packet; never in a block's place.
TEST(UcdFirmware, TrackChangesNeverTakeABlocksPlace) {
  struct Case {
    const char* what;
    int seeks;               // END_SEEK packets (each queues an ATC) right before the request
    bool end_in_same_pass;   // a track's end read in the same pass as the request
    bool end_during;         // a track's end while the blocks go out
  } cases[] = {
      {"END_SEEK right before", 1, false, false},
      {"END_SEEK twice right before", 2, false, false},
      {"a track's end handled in the same pass", 0, true, false},
      {"a track's end during the transfer", 0, false, true},
  };
  const int size = 256;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UcdRig rig(size);
    FakeQuild fake;
    fake.answer(MSG_GET_NUM_DISCS, STATUS_DONE, [](Message& m) { m.disc = 4; });
    ASSERT_TRUE(rig.start_ucd());
    fake.send_events(status_event(3, 5));
    ASSERT_TRUE(rig.link.wait_for(ATC, 2000));
    rig.drive.write("/dos/forceupdate", "");
    std::vector<uint8_t> bytes;
    for (int i = 0; i <= c.seeks; ++i)
      for (uint8_t b : packet_frame(i < c.seeks ? END_SEEK : FIRMWARE_REQUEST)) bytes.push_back(b);
    if (c.end_in_same_pass) {
      // Both are there when ucd looks: the event is read first.
      kill(rig.ucd->pid(), SIGSTOP);
      fake.send_events(status_event(3, 6));
      rig.link.send_raw(bytes);
      usleep(100000);
      kill(rig.ucd->pid(), SIGCONT);
    } else {
      rig.link.send_raw(bytes);
    }
    std::vector<UcPacket> firmware;
    std::vector<std::string> before_base, after_end;
    bool sent_during = false;
    UcPacket p;
    while (rig.link.wait_for(-1, 2000, &p)) {
      if (p.type != FIRMWARE_DATA) {
        (firmware.empty() ? before_base : after_end).push_back(format_packet(p.type, p.payload));
        if (!firmware.empty() && firmware.back().payload[0] == PAC_KIND_END) break;
        continue;
      }
      ASSERT_TRUE(firmware.empty() || firmware.back().payload[0] != PAC_KIND_END)
          << "a block after the end packet";
      firmware.push_back(p);
      if (c.end_during && !sent_during && firmware.size() == 4) {
        fake.send_events(status_event(3, 6));
        sent_during = true;
      }
      if (p.payload[0] == PAC_KIND_END && !c.end_during) break;
    }
    ASSERT_EQ(firmware.size(), static_cast<size_t>(size / 8 + 2));
    EXPECT_EQ(PAC_KIND_BASE, firmware.front().payload[0]) << "the base packet first";
    EXPECT_EQ(PAC_KIND_END, firmware.back().payload[0]) << "the end packet last";
    std::string image;
    for (size_t i = 1; i + 1 < firmware.size(); ++i) {
      EXPECT_EQ(PAC_KIND_DATA, firmware[i].payload[0]) << "block " << i;
      image.append(firmware[i].payload.begin() + 1, firmware[i].payload.end());
    }
    EXPECT_TRUE(image == pattern_bytes(size, 1)) << "the image arrives byte-exact";
    EXPECT_EQ(static_cast<size_t>(c.seeks + (c.end_in_same_pass ? 1 : 0)), before_base.size());
    if (c.end_in_same_pass) {
      EXPECT_EQ(std::vector<std::string>{"EOT"}, before_base);
    }
    if (c.end_during) {
      EXPECT_EQ(std::vector<std::string>{"EOT"}, after_end);
    }
    EXPECT_TRUE(eventually([&] { return !rig.drive.exists("/dos/forceupdate"); }, 3000));
  }
}

// The marker asks for one update: a transfer whose block the uC never took
// leaves it for the next try. A uC that rejects every payload byte ends the
// transfer within the retries.
TEST(UcdFirmware, AnUnfinishedTransferKeepsTheMarker) {
  for (bool reject : {false, true}) {
    SCOPED_TRACE(reject ? "BNACK for ever" : "a block never acknowledged");
    UcdRig rig(256);
    ASSERT_TRUE(rig.start_ucd({}, quick));
    rig.drive.write("/dos/forceupdate", "");
    ASSERT_TRUE(rig.link.send(FIRMWARE_REQUEST, {}));
    // The base packet and four blocks go through, then the uC fails (from
    // the very next byte, however many bytes one read brought).
    int packets = 0;
    long start = -1;
    rig.link.set_on_packet([&](const UcPacket& p) {
      if (p.type != FIRMWARE_DATA || ++packets != 5) return;
      start = rig.link.bytes_from_ucd();
      if (reject)
        rig.link.set_reject_payloads(true);
      else
        rig.link.set_never_ack(true);
    });
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(rig.link.wait_for(FIRMWARE_DATA, 3000));
    EXPECT_FALSE(rig.link.wait_for(FIRMWARE_DATA, 3000));
    rig.link.set_on_packet(nullptr);
    ASSERT_EQ(5, packets);
    EXPECT_LT(rig.link.bytes_from_ucd() - start, 100) << "within the retries";
    EXPECT_TRUE(rig.drive.exists("/dos/forceupdate"));
    rig.link.set_reject_payloads(false);
    rig.link.set_never_ack(false);
    ASSERT_TRUE(rig.link.send(PING, {}));
    EXPECT_TRUE(rig.link.wait_for(PONG, 3000)) << "the radio is served again";
  }
}

TEST(UcdFirmware, AnUnsignedTestImageNeverReachesTheUc) {
  UcdRig rig;
  rig.drive.write("/dos/test.pac", make_pac(0x5401, 1, 0x0800, 16, pattern_bytes(16, 9)));
  ASSERT_TRUE(rig.start_ucd({}, no_quild));
  std::vector<std::string> got = transfer(rig, TEST_FIRMWARE_REQUEST);
  EXPECT_EQ(std::vector<std::string>{"FIRMWARE_DATA kind=2 00 00 00 00 00 00 00 00"}, got);
}

TEST(UcdLogicDevice, BlankModeBurnsOnceOtherModesTwice) {
  struct Row {
    std::vector<std::string> args;
    std::vector<std::string> calls;
  } rows[] = {
      {{"blank"}, {"logicburn " + hex_bytes(pattern_bytes(100, 6))}},
      {{}, {"logicburn " + hex_bytes(pattern_bytes(100, 6)), "logicburn " + hex_bytes(pattern_bytes(100, 5))}},
  };
  for (const Row& r : rows) {
    UcdRig rig;
    ASSERT_TRUE(rig.start_ucd(r.args, no_quild));
    ASSERT_TRUE(rig.link.send(PROG_PLD, {}));
    EXPECT_TRUE(rig.link.wait_for(PLD_DONE, 5000));
    EXPECT_EQ(r.calls, board_calls(rig.drive));
    std::string log = rig.drive.read("/dos/ucdlog.log");
    EXPECT_NE(std::string::npos, log.find("program_pld: SCC0103"));
  }
}

TEST(UcdLogicDevice, ATamperedImageIsNeverBurnt) {
  UcdRig rig;
  rig.drive.write("/dos/prog.bif", "not what was signed");
  ASSERT_TRUE(rig.start_ucd({}, no_quild));
  ASSERT_TRUE(rig.link.send(PROG_PLD, {}));
  EXPECT_TRUE(blinks(rig.drive));
  EXPECT_TRUE(board_calls(rig.drive).empty());
  EXPECT_NE(std::string::npos, rig.drive.read("/dos/ucdlog.log").find("program_pld: ERR0104"));
}

TEST(UcdBoardStatus, ArmStatusBytes) {
  struct Row {
    const char* modification;  // null: no key
    bool forcesettings;
    std::vector<std::string> env;
    std::vector<std::string> args;
    std::vector<uint8_t> status;
  } rows[] = {
      {"7", true, {"DEBUG_LEVEL=4"}, {"blank"}, {3, 0x51, 0x01, 2, 7, 3}},
      {"300", false, {}, {}, {3, 0x51, 0x01, 0, 44, 0}},
      {nullptr, false, {}, {"update"}, {3, 0x51, 0x01, 1, 0, 0}},
  };
  for (const Row& r : rows) {
    UcdRig rig;
    if (r.modification) rig.drive.write_settings(std::string("modification=") + r.modification + "\n");
    if (r.forcesettings) rig.drive.write("/dos/forcesettings", "");
    std::vector<std::string> env = no_quild;
    env.insert(env.end(), r.env.begin(), r.env.end());
    ASSERT_TRUE(rig.start_ucd(r.args, env));
    EXPECT_EQ(r.status, rig.arm_status);
  }
}

}  // namespace

namespace {

TEST(UcdPrograms, TheDiskToolThatRunsIsTheOneCheckedAtStartUp) {
  UcdRig rig;
  ASSERT_TRUE(rig.start_ucd({}, no_quild));
  // A file renamed over the checked tool after start-up never runs.
  rig.drive.write("/dos/hdparm.new", "#!/bin/sh\necho \"intruder $*\" >> \"$QUIL_ROOT/dos/board.log\"\n");
  chmod(rig.drive.path("/dos/hdparm.new").c_str(), 0755);
  ASSERT_EQ(0, rename(rig.drive.path("/dos/hdparm.new").c_str(), rig.drive.path("/dos/hdparm").c_str()));
  ASSERT_TRUE(rig.link.send(STANDBY, {}));
  EXPECT_TRUE(rig.link.wait_for(STANDBY_ACK, 3000));
  ASSERT_TRUE(rig.link.send(HDD_WAKEUP, {}));
  EXPECT_TRUE(rig.link.wait_for(HDD_WAKEUP_ACK, 3000));
  EXPECT_EQ(std::vector<std::string>({"hdparm -y /dev/hda", "hdparm -w /dev/hda"}), board_calls(rig.drive));
}

// The companion starts ten seconds after the link's first packet, once,
// when disc 10 is named for it; a companion that fails its check is
// replaced by /bin/false. Both cases run side by side (each rig has its
// own device root) so the test waits those ten seconds once.
TEST(UcdPrograms, CompanionStartsOnceForItsDisc) {
  struct Case {
    std::unique_ptr<UcdRig> rig;
    std::unique_ptr<FakeQuild> fake;
  } cases[2];
  for (int i = 0; i < 2; ++i) {
    cases[i].rig = std::make_unique<UcdRig>();
    cases[i].fake = std::make_unique<FakeQuild>();
    FakeQuild& fake = *cases[i].fake;
    fake.answer(MSG_GET_NUM_DISCS, STATUS_DONE, [](Message& m) { m.disc = 12; });
    fake.answer(MSG_GET_DISC_NAME, STATUS_DONE,
                [](Message& m) { msg_set_text(&m, m.disc == 10 ? "My QUIL Disc" : "Other"); });
    if (i == 1) cases[i].rig->drive.write("/dos/kestro.sig", "");
    // The board status at start-up is the first header on the line.
    ASSERT_TRUE(cases[i].rig->start_ucd());
    ASSERT_TRUE(cases[i].rig->link.send(PING, {}));
    ASSERT_TRUE(cases[i].rig->link.send(PING, {}));
  }
  // The program was checked at the first byte on the line; during its ten
  // seconds new bytes are written into it (the same file): the copy that
  // was checked runs all the same.
  cases[0].rig->drive.write("/dos/kestro", "#!/bin/sh\necho \"intruder $*\" >> \"$QUIL_ROOT/dos/board.log\"\n");
  const Drive& good = cases[0].rig->drive;
  const Drive& bad = cases[1].rig->drive;
  EXPECT_TRUE(board_calls(good).empty()) << "it waits, it does not start with the first packet";
  EXPECT_TRUE(eventually([&] { return !board_calls(good).empty(); }, 16000));
  EXPECT_EQ(std::vector<std::string>{"kestro 00"}, board_calls(good));
  EXPECT_TRUE(board_calls(bad).empty());
  EXPECT_NE(std::string::npos, bad.read("/dos/quildlog.log").find("wisp: ERR0002"));
  for (Case& c : cases) EXPECT_EQ(1u, c.fake->requests(MSG_GET_DISC_NAME).size());
}

}  // namespace
