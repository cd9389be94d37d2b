// Category and alphabet views through the real quild: what a disc is in
// each view, the end-of-disc marker of a category entered in the middle,
// the letter and artist stepping of alphabet mode.
#include <gtest/gtest.h>

#include <memory>

#include "tests/support/drive.h"
#include "tests/support/launcher.h"
#include "tests/support/quild_process.h"
#include "tests/support/run.h"

namespace {

// Artists "Abba Road" (8 tracks), "Mellow" (2), "Zed" (1); one playlist of all.
std::string library_tsv() {
  std::string s = "!playlist\tAll\n";
  auto add = [&](const std::string& artist, const std::string& album, int n) {
    for (int i = 1; i <= n; ++i) {
      std::string title = "Song." + std::to_string(i);
      s += "/dos/music/" + artist + "/" + album + "/" + title + ".mp3\t" + title + "\t" + artist + "\t" + album +
           "\tPop\t1\t" + std::to_string(i) + "\tAll\n";
    }
  };
  add("Abba Road", "First", 8);
  add("Mellow", "Second", 2);
  add("Zed", "Third", 1);
  return s;
}

class Views : public ::testing::Test {
 protected:
  void SetUp() override {
    drive.write("/lib.tsv", library_tsv());
    std::string cmd = launch_command(binary_dir() + "/tools/quillib/quillib") +
                      " build --make-files --tracks " + drive.path("/lib.tsv") + " --out " +
                      drive.path("/dos");
    ASSERT_EQ(0, run(cmd));
    quild.reset(new QuildProcess(drive.dir(), {"QUIL_SIM_SPEED=50"}));
    ASSERT_TRUE(quild->wait_ready());
    cmd_conn.reset(new Conn);
    events_conn.reset(new Conn);
    cmd_conn->register_pid(1);
    events_conn->register_pid(2);
    events_conn->enable_events();
  }
  // Start events (disc*100+track), stopped events passed over.
  std::vector<int> starts(size_t n) {
    std::vector<int> out;
    Message m;
    while (out.size() < n && events_conn->read(&m))
      if (m.param != PLAYSTATE_STOPPED) out.push_back(m.disc * 100 + m.track);
    return out;
  }
  Drive drive;
  std::unique_ptr<QuildProcess> quild;
  std::unique_ptr<Conn> cmd_conn, events_conn;
};

TEST_F(Views, CategoryTitlesFilesAndNames) {
  Conn& c = *cmd_conn;
  c.request(make_msg(MSG_BROWSE_ARTISTS));
  EXPECT_EQ(c.request(make_msg(MSG_GET_NUM_DISCS)).disc, 3);
  EXPECT_STREQ(c.request(make_msg(MSG_GET_DISC_NAME, 2)).text, "Mellow");
  EXPECT_EQ(c.request(make_msg(MSG_GET_NUM_TRACKS, 1)).track, 8);
  EXPECT_STREQ(c.request(make_msg(MSG_GET_TRACK_TITLE, 1, 3)).text, "Song.3");
  EXPECT_STREQ(c.request(make_msg(MSG_GET_TRACK_FILE, 3, 1)).text, "/dos/music/Zed/Third/Song.1.mp3");
  EXPECT_EQ(c.request(make_msg(MSG_GET_BROWSE_MODE)).param, 1);
  Message pl = c.request(make_msg(MSG_GET_TRACK_PLAYLIST, 3, 1));
  EXPECT_EQ(pl.status, STATUS_DONE);
  EXPECT_STREQ(pl.text, "All");
}

TEST_F(Views, CategoryEnteredInTheMiddlePlaysThroughOnce) {
  Conn& c = *cmd_conn;
  // Track 5 of the playlist is entry 5 of "Abba Road".
  c.request(make_msg(MSG_SET_POSITION, 1, 5));
  c.request(make_msg(MSG_BROWSE_ARTISTS));
  Message st = c.request(make_msg(MSG_STATUS));
  ASSERT_EQ(st.disc * 100 + st.track, 105);
  c.request(make_msg(MSG_PLAY, 1, 5));
  EXPECT_EQ(starts(10), (std::vector<int>{105, 106, 107, 108, 101, 102, 103, 104, 201, 202}));
  c.request(make_msg(MSG_STOP));
}

TEST_F(Views, AlphabetModeStepsThroughLettersThatHaveArtists) {
  Conn& c = *cmd_conn;
  c.request(make_msg(MSG_ALPHA_MODE, 1));  // playlist view: nothing happens
  EXPECT_EQ(c.request(make_msg(MSG_GET_BROWSE_MODE)).param, 0);
  c.request(make_msg(MSG_BROWSE_ARTISTS));
  c.request(make_msg(MSG_SET_POSITION, 3, 1));  // "Zed"
  EXPECT_EQ(c.request(make_msg(MSG_ALPHA_MODE, 1)).status, STATUS_DONE);
  EXPECT_STREQ(c.request(make_msg(MSG_GET_TRACK_FILE, 3, 'm')).text, "/dos/tts/m.alpha.wav");
  // Each prompt start names the letter and its first artist: z (3), then
  // after the wrap a (1), m (2), z (3).
  std::vector<std::string> letters;
  std::vector<int> discs;
  Message m;
  while (letters.size() < 4 && events_conn->read(&m)) {
    if (m.param == PLAYSTATE_STOPPED) continue;
    letters.push_back(m.text);
    discs.push_back(m.disc);
  }
  EXPECT_EQ(letters, (std::vector<std::string>{"z", "a", "m", "z"}));
  EXPECT_EQ(discs, (std::vector<int>{3, 1, 2, 3}));
  // Stop takes the artist of the letter.
  Message stop = c.request(make_msg(MSG_STOP));
  EXPECT_EQ(c.request(make_msg(MSG_GET_BROWSE_MODE)).param, 1);
  Message st = c.request(make_msg(MSG_STATUS));
  EXPECT_EQ(st.disc, stop.disc);
  EXPECT_EQ(st.track, 1);
}

// Entering alphabet mode while a track plays goes straight to the letter's
// prompt: no "stopped" record (with the letter's code as its track) first.
TEST_F(Views, AlphabetModeWhilePlayingSendsNoStrayStop) {
  Conn& c = *cmd_conn;
  c.request(make_msg(MSG_BROWSE_ARTISTS));
  c.request(make_msg(MSG_PLAY, 1, 1));
  ASSERT_EQ(starts(1), std::vector<int>{101});
  EXPECT_EQ(c.request(make_msg(MSG_ALPHA_MODE, 1)).status, STATUS_DONE);
  Message m;
  ASSERT_TRUE(events_conn->read(&m));
  EXPECT_NE(m.param, PLAYSTATE_STOPPED) << "track " << m.track;
  EXPECT_STREQ(m.text, "a");
  c.request(make_msg(MSG_STOP));
}

TEST_F(Views, ArtistScanMovesToTheNextArtistsAlbum) {
  Conn& c = *cmd_conn;
  c.request(make_msg(MSG_BROWSE_ALBUMS));
  c.request(make_msg(MSG_SET_POSITION, 1, 1));
  c.request(make_msg(MSG_ALPHA_MODE, 1));
  std::vector<int> s = starts(4);
  ASSERT_EQ(s.size(), 4u);
  // Albums 1, 2, 3 belong to three artists: each step is one album on.
  EXPECT_EQ(s[1] / 100, s[0] / 100 % 3 + 1);
  EXPECT_EQ(s[2] / 100, s[1] / 100 % 3 + 1);
  c.request(make_msg(MSG_STOP));
}

}  // namespace
