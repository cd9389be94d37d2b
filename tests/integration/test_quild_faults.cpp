// quild against a drive that goes wrong: providers that vanish mid-query,
// library files changed or cut while it runs, oversized error logs,
// missing key file or program table.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/drive.h"
#include "tests/support/launcher.h"
#include "tests/support/quild_process.h"
#include "tests/support/run.h"

namespace {

// Asks every question of every view; all must be answered. The number of
// answers.
int ask_everything(Conn& c) {
  // Counts every request asked, so a caller can check that the questions were answered rather than
  // the connection dropped.
  int answers = 0;
  auto ask = [&](const Message& m) {
    Message r = c.request(m);
    EXPECT_EQ(r.msg_id, m.msg_id);
    // Even out-of-range or damaged data must yield DONE or REFUSED, never another status.
    EXPECT_TRUE(r.status == STATUS_DONE || r.status == STATUS_REFUSED) << m.msg_id;
    ++answers;
    return r;
  };
  for (int32_t mode : {MSG_BROWSE_PLAYLISTS, MSG_BROWSE_ARTISTS, MSG_BROWSE_GENRES, MSG_BROWSE_ALBUMS}) {
    ask(make_msg(mode));
    int32_t discs = ask(make_msg(MSG_GET_NUM_DISCS)).disc;
    // Probes from 0 to one past the count to hit both edges, capped at 40 so a huge or corrupt
    // count cannot make the loop endless.
    for (int32_t d = 0; d <= discs + 1 && d < 40; ++d) {
      ask(make_msg(MSG_GET_DISC_NAME, d));
      int32_t tracks = ask(make_msg(MSG_GET_NUM_TRACKS, d)).track;
      for (int32_t t = 0; t <= tracks + 1 && t < 40; ++t)
        for (int32_t id : {MSG_GET_TRACK_FILE, MSG_GET_TRACK_TITLE, MSG_GET_TRACK_ARTIST,
                           MSG_GET_TRACK_DB_TITLE, MSG_GET_TRACK_GENRE, MSG_GET_TRACK_ALBUM,
                           MSG_GET_TRACK_LENGTH, MSG_GET_TRACK_PLAYLIST})
          ask(make_msg(id, d, t));
    }
  }
  // Record numbers start at -1 to test a negative index.
  for (int32_t rec = -1; rec < 40; ++rec)
    for (int32_t id : {MSG_GET_DB_FILE, MSG_GET_DB_ARTIST, MSG_GET_DB_TITLE, MSG_GET_DB_NUMBER})
      ask(make_msg(id, 0, rec));
  // Ends in playlist mode so the caller's later requests see playlist discs.
  ask(make_msg(MSG_BROWSE_PLAYLISTS));
  return answers;
}

void cut(const Drive& d, const std::string& device_path, size_t keep) {
  std::string s = d.read(device_path);
  // Keeps the first keep bytes, or the whole file when it is shorter.
  d.write(device_path, s.substr(0, keep < s.size() ? keep : s.size()));
}

TEST(QuildFaults, ProviderVanishesInTheMiddleOfAQuery) {
  Drive drive;
  QuildProcess quild(drive.dir());
  ASSERT_TRUE(quild.wait_ready());
  Conn provider, user;
  ASSERT_EQ(provider.request(make_msg(MSG_REGISTER_DISC, 0, 2, 0, 0, "Gone soon")).disc, 1);
  Message ask = make_msg(MSG_GET_TRACK_TITLE, 1, 1);
  ASSERT_TRUE(user.send_bytes(&ask, sizeof ask));
  Message q;
  ASSERT_TRUE(provider.read(&q));
  // Only 100 bytes of the reply are sent before the close, so quild sees a cut answer and a lost
  // provider together.
  provider.send_bytes(&q, 100);  // half an answer, then gone
  provider.close_now();
  Message r;
  ASSERT_TRUE(user.read(&r, 3000));
  EXPECT_STREQ(r.text, "Error");
  // The vanished provider's disc is gone.
  EXPECT_EQ(user.request(make_msg(MSG_GET_NUM_DISCS)).disc, 0);
}

TEST(QuildFaults, LibraryFilesCutWhileRunningThenReloaded) {
  Drive drive;
  ASSERT_EQ(run(launch_command(binary_dir() + "/tools/quillib/quillib") + " build --tracks " +
                source_dir() + "/tools/quillib/sample/tracks.tsv --out " + drive.path("/dos")),
            0);
  QuildProcess quild(drive.dir());
  ASSERT_TRUE(quild.wait_ready());
  Conn c;
  // Answers from the intact library, recorded to prove the test asked enough.
  int before = ask_everything(c);

  const std::string data = "/dos/data";
  cut(drive, data + "/tracks.idx", 6);
  cut(drive, data + "/tracks.db", 300);
  cut(drive, data + "/tracks.dat", 40);
  // An extra line is appended to playlist 1 (p0), which is then expected to show as "Corrupt
  // Disc".
  drive.write(data + "/Profiles/Default/p0.m3u", drive.read(data + "/Profiles/Default/p0.m3u") + "/dos/evil.mp3\n");
  cut(drive, data + "/Profiles/Default/p1.m3u", 10);
  cut(drive, data + "/Profiles/Default/p1.idx", 3);
  drive.write(data + "/Profiles/Default/p2.bmk", "\x05");
  cut(drive, data + "/Profiles/Default/num_tracks.db", 5);
  // A count of 0x7fffffff, far beyond any real list.
  drive.write(data + "/Profiles/Default/Artists/num_tracks.db", std::string("\xff\xff\xff\x7f", 4));
  // 104 bytes of 0x7f stand in place of the genres' alpha index.
  drive.write(data + "/Profiles/Default/Genres/alpha.db", std::string(104, '\x7f'));
  cut(drive, data + "/Profiles/Default/Albums/1.idx", 2);

  // The request reload makes quild see every damaged file before the next questions.
  EXPECT_EQ(c.request(make_msg(MSG_RELOAD_LIBRARY)).status, STATUS_DONE);
  EXPECT_GT(ask_everything(c), 0);
  EXPECT_STREQ(c.request(make_msg(MSG_GET_DISC_NAME, 1)).text, "Corrupt Disc");
  // A second reload by signal over the same damaged files must also leave quild answering.
  kill(quild.pid(), SIGUSR1);
  EXPECT_GT(ask_everything(c), 0);
  EXPECT_TRUE(quild.running());
  // Over 100 answers before the damage proves the sample library was really explored.
  EXPECT_GT(before, 100);
}

TEST(QuildFaults, ErrorLogPastItsLimitStartsOver) {
  Drive drive;
  // 16385 bytes of old log.
  drive.write("/dos/quildlog.log", std::string(16385, 'x'));
  QuildProcess quild(drive.dir());
  ASSERT_TRUE(quild.wait_ready());
  // The socket listens before the program table is checked; an answer comes
  // from the main loop, after every start-up check.
  Conn c;
  EXPECT_EQ(c.request(make_msg(MSG_GET_NUM_DISCS)).status, STATUS_DONE);
  // The oversized log was replaced and holds only this run's two lines.
  EXPECT_EQ(drive.read("/dos/quildlog.log"), "main: SCC0001\nmain: SCC0002\n");
}

TEST(QuildFaults, MissingKeyFileOrProgramTableKeepsTheDaemonIdle) {
  struct Case {
    const char* missing;
    bool socket;
    const char* log;
  } cases[] = {
      {"/dos/pkeys2.e", false, "main: ERR0001\n"},
      {"/dos/exec.ini", true, "main: SCC0001\nmain: ERR0002\n"},
  };
  for (const Case& c : cases) {
    Drive drive;
    unlink(drive.path(c.missing).c_str());
    QuildProcess quild(drive.dir());
    // Each case has its own drive and quild, so the log holds only that run's lines.
    EXPECT_TRUE(eventually([&] { return drive.read("/dos/quildlog.log") == c.log; }, 3000)) << c.missing;
    Conn conn;
    // Whether a connection succeeds shows whether the socket was created.
    EXPECT_EQ(conn.ok(), c.socket) << c.missing;
    Message m = make_msg(MSG_GET_MODE);
    if (conn.ok()) {
      conn.send_bytes(&m, sizeof m);
      EXPECT_FALSE(conn.read(&m, 300)) << "an unchecked drive is never served";
    }
    EXPECT_TRUE(quild.running());
  }
}

}  // namespace
