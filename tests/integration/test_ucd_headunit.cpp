// The whole road from a head unit's button to the player: the simulated uC,
// the real ucd, the real quild and the simulation player in one device root.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/integration/ucd_rig.h"
#include "tools/quilhu/packet_format.h"
#include "ucd/packets/packet_fields.h"
#include "ucd/packets/packet_types.h"

namespace {

std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);)
    if (!l.empty()) out.push_back(l);
  return out;
}

class HeadUnitRoad : public ::testing::Test {
 protected:
  // Three discs: 1 and 2 of two short tracks, 3 of six long ones; the
  // prompts and spoken names the announcements play.
  void SetUp() override {
    Drive& d = rig.drive;
    d.write_track("/dos/m/1-1.mp3", 1);
    d.write_track("/dos/m/1-2.mp3", 1);
    d.write_track("/dos/m/2-1.mp3", 1);
    d.write_track("/dos/m/2-2.mp3", 1);
    for (int t = 1; t <= 6; ++t) d.write_track("/dos/m/3-" + std::to_string(t) + ".mp3", 600);
    d.write_playlist(1, {"#Short One", "/dos/m/1-1.mp3", "/dos/m/1-2.mp3"}, "playlist_title=First\n");
    d.write_playlist(2, {"/dos/m/2-1.mp3", "/dos/m/2-2.mp3"}, "playlist_title=Second\n");
    d.write_playlist(3, {"/dos/m/3-1.mp3", "/dos/m/3-2.mp3", "/dos/m/3-3.mp3", "/dos/m/3-4.mp3",
                         "#Twenty-Five Characters!!", "/dos/m/3-5.mp3", "/dos/m/3-6.mp3"},
                     "playlist_title=Third\n");
    for (const char* p : {"/dos/tts/disc.mp3", "/dos/tts/playlist.mp3", "/dos/tts/artist.mp3",
                          "/dos/data/tts/Third.wav", "/dos/tts/m1.mp3", "/dos/tts/m4.mp3",
                          "/dos/tts/von.mp3"})
      d.write_track(p, 1);
    sim_log = d.dir() + "/sim.log";
  }
  void TearDown() override {
    if (HasFailure())
      printf("ucd:\n%s\nquild:\n%s\n", rig.ucd_output().c_str(),
             rig.quild ? rig.quild->output().c_str() : "");
  }
  void start(const std::string& settings = "", int run_type = 0x10) {
    rig.drive.write_settings(settings);
    ASSERT_TRUE(rig.start_quild({"QUIL_SIM_SPEED=20", "QUIL_SIM_LOG=" + sim_log}));
    ASSERT_TRUE(rig.start_ucd({}, {"DEBUG_LEVEL=2"}));
    ASSERT_TRUE(rig.link.send(SESSION, {0, static_cast<uint8_t>(run_type), 0x02, 0}));
    rig.link.poll(50);
    rig.link.received().clear();
  }
  std::vector<std::string> played() { return lines_of(read_file(sim_log)); }
  bool played_eventually(size_t n) {
    return eventually([&] { return played().size() >= n; }, 5000);
  }
  // The next packet from ucd, formatted; "" when none came.
  std::string next(int ms = 3000) {
    UcPacket p;
    if (!rig.link.wait_for(-1, ms, &p)) return "";
    return format_packet(p.type, p.payload);
  }

  UcdRig rig;
  std::string sim_log;
};

TEST_F(HeadUnitRoad, PlayReachesThePlayerAndTrackChangesComeBack) {
  start();
  ASSERT_TRUE(rig.link.send(PLAY, play_payload(3, 5)));
  ASSERT_TRUE(played_eventually(1));
  EXPECT_EQ("/dos/m/3-5.mp3\t0", played()[0]);

  ASSERT_TRUE(rig.link.send(PLAY, play_payload(7, 1)));
  EXPECT_EQ("ERROR", next());
  ASSERT_TRUE(rig.link.send(PLAY, play_payload(3, 9)));
  EXPECT_EQ("ERROR", next());

  // Disc 1 plays through from where the head unit asked: its second track
  // is an end of track, disc 2 an end of disc, its second track again an
  // end of track.
  ASSERT_TRUE(rig.link.send(PLAY, play_payload(1, 1)));
  EXPECT_EQ("EOT", next());
  EXPECT_EQ("EOD", next());
  EXPECT_EQ("EOT", next());
  // In random mode every change is an ATC.
  ASSERT_TRUE(rig.link.send(RANDOM_PRESS, {5}));
  std::string first = next();
  EXPECT_EQ(0u, first.rfind("ATC disc=", 0)) << first;
  std::string change = next();
  EXPECT_EQ(0u, change.rfind("ATC disc=", 0)) << change;
  ASSERT_TRUE(rig.link.send(STOP, {}));
}

TEST_F(HeadUnitRoad, ATextHeadUnitGetsATitleInChunks) {
  start();
  ASSERT_TRUE(rig.link.send(DIRECT_TRACK_TEXT, {0, 5, 0, 3}));
  EXPECT_EQ("TEXT kind=1 index=0 text=\"Twenty-Five \"", next());
  EXPECT_EQ("TEXT kind=1 index=1 text=\"Characters!!\"", next());
  EXPECT_EQ("TEXT kind=1 index=2 text=\"\"", next());
  ASSERT_TRUE(rig.hu.send(DIRECT_DISC_TEXT, {0, 1}));
  ASSERT_TRUE(rig.hu.expect_text(2000));
  EXPECT_EQ("First", rig.hu.last_text());
}

TEST_F(HeadUnitRoad, DiscAnnouncementPlaysTheScriptThenResumes) {
  start(
      "audioid.1.0=/dos/tts/disc.mp3\n"
      "audioid.1.1=TITLE\n"
      "audioid.1.2=PLAY\n"
      "audioid.1.3=END\n",
      0x00);
  ASSERT_TRUE(rig.link.send(PLAY, play_payload(3, 2, 40)));
  ASSERT_TRUE(played_eventually(1));
  ASSERT_TRUE(rig.link.send(AUDIO_ID, {0, 0, 0, 3}));
  EXPECT_TRUE(rig.link.wait_for(AUDIO_ID_DONE, 5000));
  ASSERT_TRUE(played_eventually(4));
  std::vector<std::string> p = played();
  EXPECT_EQ("/dos/m/3-2.mp3\t40", p[0]);
  EXPECT_EQ("/dos/tts/disc.mp3\t0", p[1]);
  EXPECT_EQ("/dos/data/tts/Third.wav\t0", p[2]);
  EXPECT_EQ("/dos/m/3-2.mp3\t40", p[3]);  // the disc again, where it was
  ASSERT_TRUE(rig.link.send(STOP, {}));
}

TEST_F(HeadUnitRoad, TrackAnnouncementLeavesOutUnknownNames) {
  start(
      "audioid.3.0=PLAYLIST\n"
      "audioid.3.1=ARTIST\n"
      "audioid.3.2=/dos/tts/disc.mp3\n",
      0x00);
  ASSERT_TRUE(rig.link.send(AUDIO_ID, {0, 2, 0, 3}));
  EXPECT_TRUE(rig.link.wait_for(AUDIO_ID_DONE, 5000));
  ASSERT_TRUE(played_eventually(3));
  // No track database: the artist is "Unknown Artist", so neither its
  // prompt nor a name is played.
  EXPECT_EQ(std::vector<std::string>({"/dos/tts/playlist.mp3\t0", "/dos/data/tts/Third.wav\t0",
                                      "/dos/tts/disc.mp3\t0"}),
            played());
}

TEST_F(HeadUnitRoad, MenuWalk) {
  start(
      "menu.0.numitems=2\n"
      "menu.1.text=Voice prompts\n"
      "menu.1.audio=/dos/tts/m1.mp3\n"
      "menu.1.action=MENU 3\n"
      "menu.3.numitems=1\n"
      "menu.3.parent=0\n"
      "menu.4.text=Voice on\n"
      "menu.4.audio=/dos/tts/m4.mp3\n"
      "menu.4.action=VPON /dos/tts/von.mp3\n"
      "menu.4.parent=3\n"
      "menu.wait=1\n",
      0x11);  // text and auto-stop: item texts are shown
  ASSERT_TRUE(rig.link.send(ENTER_FEATURE, {}));
  EXPECT_EQ("MENU_ITEMS count=2", next());
  ASSERT_TRUE(rig.link.send(MENU_DESCEND, {1}));
  EXPECT_EQ("MENU_ITEMS count=1", next());
  ASSERT_TRUE(rig.link.send(MENU_SELECT, {4}));
  EXPECT_EQ("TEXT kind=0 index=0 text=\"Voice on\"", next());
  EXPECT_EQ("AUDIO_ID_DONE", next());  // after the prompt and the pause
  ASSERT_TRUE(rig.link.send(SYNC_REQUEST, {}));
  std::string sync = next();
  ASSERT_TRUE(rig.link.send(MENU_DESCEND, {4}));
  EXPECT_EQ("AUDIO_ID_DONE", next());
  ASSERT_TRUE(rig.link.send(SYNC_REQUEST, {}));
  std::string sync_after = next();
  EXPECT_NE(std::string::npos, sync.find("flags=0x00")) << sync;
  EXPECT_NE(std::string::npos, sync_after.find("flags=0x20")) << sync_after;  // voice prompting on
  // The action left the current menu at item 4; up from there, then up to
  // the top.
  ASSERT_TRUE(rig.link.send(MENU_ASCEND, {4}));
  EXPECT_EQ("MENU_ITEMS count=1", next());
  ASSERT_TRUE(rig.link.send(MENU_ASCEND, {1}));
  EXPECT_EQ("MENU_ITEMS count=2", next());
  EXPECT_EQ(std::vector<std::string>({"/dos/tts/m4.mp3\t0", "/dos/tts/von.mp3\t0"}), played());
}

TEST_F(HeadUnitRoad, TheHeadUnitSectionChangesSettingsAndFlags) {
  start(
      "fw.1234.1=carradio\n"
      "[carradio]\n"
      "force_atc=on\n"
      "kenwood_digits=3\n"
      "pioneer_99_digits=1\n");
  ASSERT_TRUE(rig.link.send(UC_ID, {0x12, 0x34, 1, 0, 2, 1}));
  EXPECT_EQ("SETTINGS digits=0x02 link=0x02", next());
  // With force ATC the step to the next disc is reported as an ATC (and
  // the next track of the same disc not at all).
  ASSERT_TRUE(rig.link.send(PLAY, play_payload(1, 1)));
  EXPECT_EQ("ATC disc=2 track=1", next());
  ASSERT_TRUE(rig.link.send(STOP, {}));
}

}  // namespace
