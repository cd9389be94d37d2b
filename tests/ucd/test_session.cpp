// SESSION, UC_ID and SETTINGS: what kind of head unit, its settings section
// and options, and our SETTINGS in return.
#include "tests/ucd/ucd_fixture.h"
#include "ucd/headunit/headunit_state.h"
#include "ucd/headunit/session.h"
#include "ucd/link/link_protocol.h"
#include "ucd/packets/packet_types.h"

namespace {

using Strings = std::vector<std::string>;

// Tests how the session handler reads SESSION, UC_ID and SETTINGS packets from the uC and answers
// REQ_SETTINGS, using the shared fixture with no setup of its own. SESSION's mode, run type and
// lot bytes turn into quild requests, head-unit flags and the link's old-ISP choice. UC_ID's
// identity bytes pick a section of the settings file whose keys set link options, and the SETTINGS
// reply packs those options back. Tests that reread settings reset the head-unit state and flush
// the settings cache first, so each case starts from the file just written.
class Session : public UcdFixture {};

TEST_F(Session, LotBytesModeAndRunType) {
  struct Row {
    std::vector<uint8_t> payload;  // mode, run type, lot 0, lot 1
    Strings asked;
    bool old_isp;
  } rows[] = {
      {{0, 0x10, 0x01, 0x00}, {"MSG_TOGGLE_SWAP_CHANNELS 0/0/0"}, true},
      {{0, 0x10, 0x01, 0x05}, {}, false},
      {{0, 0x10, 0x11, 0x00}, {}, false},
      {{2, 0x10, 0x02, 0x00}, {"MSG_BROWSE_GENRES 0/0/0"}, false},
      {{0, 0x00, 0x02, 0x00}, {"MSG_DISABLE_TEXT 0/0/0"}, false},
      {{0, 0x13, 0x01, 0x05}, {"MSG_STOP_AT_DISC_END 0/0/0", "MSG_ANNOUNCE_ON 0/0/0"}, false},
  };
  // Old ISP is cleared before each row, so only the row's own lot bytes can set it; in this table
  // only lot 0x01, 0x00 does.
  for (const Row& r : rows) {
    link_set_old_isp(false);
    requests();
    packet(SESSION, r.payload);
    EXPECT_EQ(r.asked, requests()) << int(r.payload[1]);
    EXPECT_EQ(r.old_isp, link_old_isp());
  }
  // The head unit is not reset between rows, so these checks see the flags left by the rows as a
  // whole, with the browse mode 0 from the later rows after the genre row.
  EXPECT_TRUE(hu.auto_stop);
  EXPECT_TRUE(hu.ssa_head_unit);
  EXPECT_EQ(0, hu.browse_mode);
}

// force_mag_random is set by on, true and 1, and left clear by yes and 0.
TEST_F(Session, ForceMagRandomKeyTakesTheCommonYesRule) {
  for (const char* value : {"on", "true", "1", "yes", "0"}) {
    hu = HeadUnitState();
    ini_flush();
    settings(std::string("force_mag_random=") + value + "\n");
    packet(SESSION, {0, 0x10, 0x02, 0});
    EXPECT_EQ(std::string(value) != "yes" && std::string(value) != "0", hu.force_mag_random) << value;
  }
}

// UC_ID bytes 0x12 0x34, 5, 0x00 0x07 form the keys fw.1234.5.0007, fw.1234.5 and fw.1234. The
// most specific key present picks the section. With no match, has_section stays false and the keys
// of every section apply. The SETTINGS link byte carries auto_pong as 0x01 and force_atc as 0x02,
// so the unmatched row, which takes both, gives 0x03.
TEST_F(Session, UcIdFindsTheHeadUnitSectionAndItsKeys) {
  struct Row {
    const char* keys;
    const char* section;  // null: none found, so keys match in any section
    bool force_atc, zero_suppression, auto_pong, sync_after_announce;
    const char* settings;
  } rows[] = {
      {"fw.1234.5.0007=exact\nfw.1234.5=variant\nfw.1234=any\n", "exact", true, false, false, false,
       "SETTINGS digits=0x01 link=0x02"},
      {"fw.1234.5=variant\nfw.1234=any\n", "variant", false, true, true, false,
       "SETTINGS digits=0x01 link=0x01"},
      {"fw.1234=any\n", "any", false, true, false, true, "SETTINGS digits=0x02 link=0x00"},
      {"fw.9999=other\n", nullptr, true, false, true, true, "SETTINGS digits=0x02 link=0x03"},
  };
  for (const Row& r : rows) {
    hu = HeadUnitState();
    ini_flush();
    settings(std::string(r.keys) +
             "[exact]\nforce_atc=on\nenable_zero_response=1\n[variant]\nauto_pong=true\n"
             "[any]\nsync_after_announce=1\nkenwood_digits=3\npioneer_99_digits=1\n");
    replies();
    packet(UC_ID, {0x12, 0x34, 5, 0x00, 0x07, 1});
    SCOPED_TRACE(r.keys);
    if (r.section) {
      EXPECT_STREQ(r.section, hu.section);
    } else {
      EXPECT_FALSE(hu.has_section);
    }
    EXPECT_EQ(r.force_atc, hu.force_atc);
    EXPECT_EQ(r.zero_suppression, hu.zero_response_suppression);
    EXPECT_EQ(r.auto_pong, hu.auto_pong);
    EXPECT_EQ(r.sync_after_announce, hu.sync_after_announce);
    EXPECT_EQ(Strings{r.settings}, replies());
  }
}

// The link byte of an incoming SETTINGS sets or clears both options: 0x00 clears auto_pong and
// force_atc, 0x03 sets both, and REQ_SETTINGS then reports 0x03 back.
TEST_F(Session, SettingsFromTheUcAlsoClearTheLinkOptions) {
  hu.auto_pong = hu.force_atc = true;
  packet(SETTINGS, {0, 0x00, 0, 0});
  EXPECT_FALSE(hu.auto_pong);
  EXPECT_FALSE(hu.force_atc);
  packet(SETTINGS, {0, 0x03, 0, 0});
  EXPECT_TRUE(hu.auto_pong);
  EXPECT_TRUE(hu.force_atc);
  packet(REQ_SETTINGS);
  EXPECT_EQ(Strings{"SETTINGS digits=0x01 link=0x03"}, replies());
}

// Only the acknowledgement of a SETTINGS packet removes /dos/forcesettings; a PONG's leaves it.
TEST_F(Session, AcknowledgedSettingsRemoveTheMarkerFile) {
  root.write("/dos/forcesettings", "");
  acknowledged_packet(PONG);
  EXPECT_TRUE(root.exists("/dos/forcesettings"));
  acknowledged_packet(SETTINGS);
  EXPECT_FALSE(root.exists("/dos/forcesettings"));
}

// set_sound_rate returns -1 both when the device node is absent and when the path is a regular
// file.
TEST_F(Session, SoundRateOnADeviceThatIsNoSoundCardFails) {
  EXPECT_EQ(-1, set_sound_rate(44100));  // no /dev/dsp at all
  root.write("/dev/dsp", "");
  EXPECT_EQ(-1, set_sound_rate(44100));  // a plain file refuses the request
}

}  // namespace
