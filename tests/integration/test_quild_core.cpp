// The real quild in a temporary device root, spoken to over its socket.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/drive.h"
#include "tests/support/quild_process.h"

namespace {

// CPU time (user + system, clock ticks) a process has used.
long cpu_ticks(pid_t pid) {
  // The stat file names a process that has exited or does not exist; then the string is empty and
  // -1 is returned below.
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The command name sits in parentheses and may itself hold spaces or ')', so the last ')' marks
  // where the numbered fields resume.
  size_t p = s.rfind(')');
  if (p == std::string::npos) return -1;
  // p + 2 skips ") ", so the first word read is field 3 and the counter below starts there.
  std::istringstream rest(s.substr(p + 2));
  std::string field;
  long utime = 0, stime = 0;
  // Fields 14 and 15 are user and system time; if the line ends early, whatever was read is
  // summed.
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

class QuildCore : public ::testing::Test {
 protected:
  // reset ends any earlier process first, so tests that loop over cases can call start once per
  // case.
  void start(const std::vector<std::string>& env = {}) {
    quild.reset(new QuildProcess(drive.dir(), env));
    ASSERT_TRUE(quild->wait_ready()) << quild->output();
  }
  void TearDown() override {
    // quild's output is printed only when the test failed, to keep passing runs quiet.
    if (HasFailure() && quild) printf("quild output:\n%s\n", quild->output().c_str());
  }

  Drive drive;
  std::unique_ptr<QuildProcess> quild;
};

TEST_F(QuildCore, StartsAndRecordsItsChecks) {
  drive.write_playlist(1, {"/dos/m/a.mp3"});
  start();
  Conn c;
  Message r = c.request(make_msg(MSG_GET_NUM_DISCS));
  EXPECT_EQ(r.status, STATUS_DONE);
  EXPECT_EQ(r.disc, 1);
  // Two start-up checks passed: the log holds exactly these two lines and nothing else.
  EXPECT_EQ(drive.read("/dos/quildlog.log"), "main: SCC0001\nmain: SCC0002\n");
}

TEST_F(QuildCore, DebugLogGoesToTheDrive) {
  drive.write("/dos/logfile.txt", "earlier\n");
  // The empty DEBUG_LOG entry and level 0 turn on the debug log written to /dos/logfile.txt.
  start({"DEBUG_LOG=", "DEBUG_LEVEL=0"});
  std::string log = drive.read("/dos/logfile.txt");
  // rfind with position 0 only matches at the start, so the old text must still open the file.
  EXPECT_EQ(log.rfind("earlier\n", 0), 0u) << "appended, not replaced";
  EXPECT_NE(log.find(":quild:main      : Media Daemon (quild) $Revision: 1.137 $\n"), std::string::npos);
  EXPECT_NE(log.find("Debug level = 0\n"), std::string::npos);
}

TEST_F(QuildCore, BadKeyFileLeavesTheDaemonIdleWithoutSocket) {
  // One extra byte makes the key file fail its check.
  drive.write("/dos/pkeys2.e", drive.read("/dos/pkeys2.e") + "x");
  QuildProcess q(drive.dir());
  // With no socket, readiness never comes within 1000 ms, yet the process keeps running.
  EXPECT_FALSE(q.wait_ready(1000));
  EXPECT_TRUE(q.running());
  EXPECT_EQ(drive.read("/dos/quildlog.log"), "main: ERR0001\n");
  EXPECT_NE(q.output().find("Corrupted /dos/pkeys2.e\n"), std::string::npos);
}

TEST_F(QuildCore, BadProgramTableLeavesTheSocketUnserved) {
  drive.write("/dos/exec.ini", "player.mp3=/dos/evil\n");
  QuildProcess q(drive.dir());
  // Readiness cannot be awaited here, since the socket exists but is never served; the output
  // message shows the check has run.
  ASSERT_TRUE(eventually([&] { return q.output().find("Corrupted /dos/exec.ini") != std::string::npos; }));
  Conn c;
  Message m = make_msg(MSG_GET_NUM_DISCS);
  ASSERT_TRUE(c.send_bytes(&m, sizeof m));
  EXPECT_FALSE(c.read(&m, 500));
  EXPECT_TRUE(q.running());
  // The key check passed (SCC0001) before the program table failed (ERR0002).
  EXPECT_EQ(drive.read("/dos/quildlog.log"), "main: SCC0001\nmain: ERR0002\n");
}

TEST_F(QuildCore, ShortRecordsAndUnknownIds) {
  start();
  Conn shorty;
  // 535 zero bytes are sent as a short record; quild closes that connection rather than answering.
  std::string bytes(535, '\0');
  ASSERT_TRUE(shorty.send_bytes(bytes.data(), bytes.size()));
  EXPECT_TRUE(shorty.closed_by_peer());

  Conn c;
  // Each of these ids, negative and large ones included, is answered REFUSED with id, disc, track
  // and text echoed; the status of 42 sent is not echoed back.
  for (int32_t id : {0, 19, 20, 57, 70, -5, 1000}) {
    Message m = make_msg(id, 3, 4, 5, 6, "kept");
    m.status = 42;
    Message r = c.request(m);
    EXPECT_EQ(r.msg_id, id);
    EXPECT_EQ(r.status, STATUS_REFUSED) << id;
    EXPECT_EQ(r.disc, 3);
    EXPECT_EQ(r.track, 4);
    EXPECT_STREQ(r.text, "kept");
  }
  // A text without terminator is cut to 511 characters.
  Message m = make_msg(MSG_REGISTER_DISC, 0, 2);
  // The whole text field is filled with no terminator.
  memset(m.text, 'x', sizeof m.text);
  Message r = c.request(m);
  ASSERT_EQ(r.status, STATUS_DONE);
  EXPECT_EQ(strlen(c.request(make_msg(MSG_GET_DISC_NAME, r.disc)).text), 511u);
}

TEST_F(QuildCore, SeventeenthClientWaitsWithoutSpinning) {
  start();
  // Sixteen answered connections fill every client slot.
  std::vector<Conn> conns(16);
  for (Conn& c : conns) ASSERT_EQ(c.request(make_msg(MSG_GET_MODE)).status, STATUS_DONE);
  Conn late;
  // The connect succeeds only because the kernel queues it; quild has not accepted it.
  ASSERT_TRUE(late.ok());  // in the listen backlog
  Message m = make_msg(MSG_GET_MODE);
  ASSERT_TRUE(late.send_bytes(&m, sizeof m));
  long before = cpu_ticks(quild->pid());
  EXPECT_FALSE(late.read(&m, 600));
  long used = cpu_ticks(quild->pid()) - before;
  // Five ticks or fewer across the 600 ms timeout shows quild blocks while full instead of
  // polling.
  EXPECT_LE(used, 5) << "the daemon spins while every slot is taken";
  // Freeing one slot lets quild accept the waiting client and answer its queued request within 3
  // s.
  conns[3].close_now();
  EXPECT_TRUE(late.read(&m, 3000));
  EXPECT_EQ(m.status, STATUS_DONE);
}

TEST_F(QuildCore, ProviderDiscsFollowThePlaylistsAndCloseUp) {
  drive.write_playlist(1, {"/dos/m/a.mp3"});
  drive.write_playlist(2, {"/dos/m/b.mp3"});
  start();
  Conn a, b, user;
  // Playlists are discs 1 and 2, so provider discs are numbered from 3 in order of registration.
  EXPECT_EQ(a.request(make_msg(MSG_REGISTER_DISC, 0, 4, 0, 0, "A1")).disc, 3);
  EXPECT_EQ(a.request(make_msg(MSG_REGISTER_DISC, 0, 5, 0, 0, "A2")).disc, 4);
  EXPECT_EQ(b.request(make_msg(MSG_REGISTER_DISC, 0, 6, 0, 0, "B1")).disc, 5);
  // Two playlists plus three provider discs give 5.
  EXPECT_EQ(user.request(make_msg(MSG_GET_NUM_DISCS)).disc, 5);
  // A provider disc's track count is the one given at registration.
  EXPECT_EQ(user.request(make_msg(MSG_GET_NUM_TRACKS, 5)).track, 6);
  // Re-registering a held disc renames it; another client's disc, or one
  // outside the provider range, is refused.
  Message r = a.request(make_msg(MSG_REGISTER_DISC, 4, 7, 0, 0, "A2b"));
  EXPECT_EQ(r.status, STATUS_DONE);
  EXPECT_EQ(r.disc, 4);
  // Disc 4 belongs to a, so b may not rename it.
  EXPECT_EQ(b.request(make_msg(MSG_REGISTER_DISC, 4, 1, 0, 0, "steal")).status, STATUS_REFUSED);
  // Disc 1 is a playlist, not a provider disc.
  EXPECT_EQ(b.request(make_msg(MSG_REGISTER_DISC, 1, 1, 0, 0, "playlist")).status, STATUS_REFUSED);
  EXPECT_EQ(b.request(make_msg(MSG_REGISTER_DISC, 99, 1, 0, 0, "far")).status, STATUS_REFUSED);
  EXPECT_STREQ(user.request(make_msg(MSG_GET_DISC_NAME, 4)).text, "A2b");

  // Closing a drops both its discs: B1 moves from 5 to 3 and the count falls from 5 to 3.
  a.close_now();
  // The close is noticed asynchronously, so the count is polled until it changes.
  EXPECT_TRUE(eventually([&] { return user.request(make_msg(MSG_GET_NUM_DISCS)).disc == 3; }));
  EXPECT_STREQ(user.request(make_msg(MSG_GET_DISC_NAME, 3)).text, "B1");
  EXPECT_EQ(user.request(make_msg(MSG_GET_NUM_TRACKS, 3)).track, 6);

  // Nineteen discs at most.
  for (int i = 0; i < 18; ++i)
    EXPECT_EQ(b.request(make_msg(MSG_REGISTER_DISC, 0, 1, 0, 0, "more")).status, STATUS_DONE) << i;
  EXPECT_EQ(b.request(make_msg(MSG_REGISTER_DISC, 0, 1, 0, 0, "one too many")).status, STATUS_REFUSED);
  // Two playlists and b's 19 discs give 21.
  EXPECT_EQ(user.request(make_msg(MSG_GET_NUM_DISCS)).disc, 2 + 19);
}

TEST_F(QuildCore, ProviderQueriesAndAProviderThatHangs) {
  start();
  Conn provider, user;
  // With no playlists on the drive, the first provider disc is 1.
  ASSERT_EQ(provider.request(make_msg(MSG_REGISTER_DISC, 0, 3, 0, 0, "Stream")).disc, 1);

  Message ask = make_msg(MSG_GET_TRACK_TITLE, 1, 2);
  // The request is sent without waiting, since quild can answer only after the provider does.
  ASSERT_TRUE(user.send_bytes(&ask, sizeof ask));
  Message q;
  ASSERT_TRUE(provider.read(&q));
  // quild forwards the title question to the disc's owner, keeping disc and track and setting
  // param to 4.
  EXPECT_EQ(q.msg_id, MSG_PROVIDER_GET_TITLE);
  EXPECT_EQ(q.param, 4);
  EXPECT_EQ(q.disc, 1);
  EXPECT_EQ(q.track, 2);
  // The provider's text is passed back to the user as the title.
  Message a = make_msg(MSG_PROVIDER_GET_TITLE, 0, 0, 0, 0, "Live Song");
  ASSERT_TRUE(provider.send_bytes(&a, sizeof a));
  ASSERT_TRUE(user.read(&q));
  EXPECT_STREQ(q.text, "Live Song");

  // Now the provider does not answer: the request gives "Error" after a
  // bounded wait and the provider is dropped.
  Message file = make_msg(MSG_GET_TRACK_FILE, 1, 1);
  ASSERT_TRUE(user.send_bytes(&file, sizeof file));
  // A 5 s limit is long enough for quild's own bounded wait to expire.
  ASSERT_TRUE(user.read(&q, 5000));
  EXPECT_STREQ(q.text, "Error");
  // The file query still reached the provider before it was dropped.
  ASSERT_TRUE(provider.read(&q));  // the query it never answered
  EXPECT_EQ(q.msg_id, MSG_PROVIDER_GET_FILE);
  EXPECT_TRUE(provider.closed_by_peer());
  // Dropping the provider removes its only disc, so the count falls back to 0.
  EXPECT_EQ(user.request(make_msg(MSG_GET_NUM_DISCS)).disc, 0);
}

TEST_F(QuildCore, RelayReachesOnlyItsKey) {
  start();
  Conn sender, target, other, plain;
  // The fifth argument carries the key each connection registers under.
  target.request(make_msg(MSG_REGISTER_KEY, 0, 0, 0, 77));
  other.request(make_msg(MSG_REGISTER_KEY, 0, 0, 0, 78));
  Message m = make_msg(MSG_RELAY, 0, 0, 0, 77, "HELLOWORLD!");
  m.status = 55;
  EXPECT_EQ(sender.request(m).status, STATUS_DONE);
  Message got;
  ASSERT_TRUE(target.read(&got));
  EXPECT_EQ(got.msg_id, MSG_RELAY);
  // The sender's status of 55 arrives as the param of the relayed message.
  EXPECT_EQ(got.param, 55);
  // "HELLOWORLD!" arrives as "HELLOWORLD": the text is cut to ten characters.
  EXPECT_STREQ(got.text, "HELLOWORLD");
  // The holder of key 78 gets nothing within 200 ms.
  EXPECT_FALSE(other.read(&got, 200));
  // Key 0 is nobody's: plain command connections get nothing unasked.
  m = make_msg(MSG_RELAY, 0, 0, 0, 0, "zero");
  EXPECT_EQ(sender.request(m).status, STATUS_DONE);
  EXPECT_FALSE(plain.read(&got, 200));
}

TEST_F(QuildCore, ReloadBySignalAndByRequestRunsBetweenRequests) {
  drive.write_playlist(1, {"/dos/m/a.mp3"}, "playlist_title=Old\n");
  start();
  Conn c;
  EXPECT_STREQ(c.request(make_msg(MSG_GET_DISC_NAME, 1)).text, "Old");
  // New playlist settings and a second playlist are written while quild runs, so a reload must
  // pick both up.
  drive.write("/dos/data/Profiles/Default/p0.pbx", "playlist_title=New\n");
  drive.write_playlist(2, {"/dos/m/b.mp3"}, "playlist_title=Second\n");
  // Requests keep flowing while the signal arrives.
  for (int i = 0; i < 50; ++i) {
    // SIGUSR1 arrives at the tenth of fifty requests; every request must still be answered DONE.
    if (i == 10) kill(quild->pid(), SIGUSR1);
    ASSERT_EQ(c.request(make_msg(MSG_GET_NUM_DISCS)).status, STATUS_DONE) << i;
  }
  // The reload runs between requests at some later point, so the new name is polled for.
  EXPECT_TRUE(eventually([&] { return std::string(c.request(make_msg(MSG_GET_DISC_NAME, 1)).text) == "New"; }));
  EXPECT_EQ(c.request(make_msg(MSG_GET_NUM_DISCS)).disc, 2);
  // The request reloads the track lists and the library's settings files
  // again, so a new playlist shows up.
  drive.write_playlist(1, {"/dos/m/a.mp3", "/dos/m/c.mp3"});
  drive.write("/dos/data/Profiles/Default/p0.pbx", "playlist_title=Newer\n");
  drive.write_playlist(3, {"/dos/m/d.mp3"}, "playlist_title=Third\n");
  // Unlike the signal, the request reloads before answering, so the next answers already show the
  // changes.
  EXPECT_EQ(c.request(make_msg(MSG_RELOAD_LIBRARY)).status, STATUS_DONE);
  // Playlist 1 now has two tracks.
  EXPECT_EQ(c.request(make_msg(MSG_GET_NUM_TRACKS, 1)).track, 2);
  EXPECT_STREQ(c.request(make_msg(MSG_GET_DISC_NAME, 1)).text, "Newer");
  EXPECT_EQ(c.request(make_msg(MSG_GET_NUM_DISCS)).disc, 3);
  EXPECT_STREQ(c.request(make_msg(MSG_GET_DISC_NAME, 3)).text, "Third");
}

TEST_F(QuildCore, QuitIsAnsweredBeforeExit) {
  start();
  Conn c;
  Message r = c.request(make_msg(MSG_QUIT));
  // The DONE answer arrives before the process ends.
  EXPECT_EQ(r.status, STATUS_DONE);
  int st = quild->wait_exit();
  ASSERT_TRUE(WIFEXITED(st));
  // quild must end by a normal exit with status 0, not by a signal.
  EXPECT_EQ(WEXITSTATUS(st), 0);
}

TEST_F(QuildCore, RandomSettingChoosesThePlayMode) {
  struct Case {
    const char* value;
    int32_t mode;
  } cases[] = {{"Disc", 23}, {"DISK", 23}, {"disc", 23}, {"All", 24}, {"yes", 0}, {"", 0}};
  for (const Case& c : cases) {
    drive.write_settings(std::string("random=") + c.value + "\n");
    // Each case quits and waits below, so only one quild runs at a time.
    start();
    Conn conn;
    EXPECT_EQ(conn.request(make_msg(MSG_GET_MODE)).param, c.mode) << c.value;
    conn.request(make_msg(MSG_QUIT));
    quild->wait_exit();
  }
}

TEST_F(QuildCore, ModificationStamp) {
  struct Case {
    const char* settings;
    const char* md5pl;  // nullptr: no file
    const char* stamp;
  } cases[] = {
      {"modification=abc\n", "ffff  -\n", "abc"},
      {"", "d41d8cd98f00b204e9800998ecf8427e  -\n", "d41d8cd98f00b204e9800998ecf8427e"},
      {"", "noblank\n", "0"},
      {"", nullptr, "0"},
  };
  for (const Case& c : cases) {
    drive.write_settings(c.settings);
    // Removes the file a previous case wrote, so the nullptr case really has none.
    unlink(drive.path("/tmp/md5pl").c_str());
    if (c.md5pl) drive.write("/tmp/md5pl", c.md5pl);
    start();
    Conn conn;
    EXPECT_STREQ(conn.request(make_msg(MSG_GET_MODIFICATION)).text, c.stamp);
    conn.request(make_msg(MSG_QUIT));
    quild->wait_exit();
  }
}

}  // namespace
