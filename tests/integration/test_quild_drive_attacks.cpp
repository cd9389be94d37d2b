// The real quild against a drive prepared by someone who can write the
// stick but holds no built-in key: what runs is the sealed copy that was
// checked, no file of the drive blocks the daemon or takes its memory, and
// nothing is read or written outside the drive.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/support/daemon_test.h"
#include "tests/support/launcher.h"
#include "tests/support/proc_status.h"
#include "tests/support/run.h"
#include "tests/support/squatter.h"

namespace {

const std::string LISTS = "/dos/data/Profiles/Default/";

class DriveAttacks : public DaemonTest {
 protected:
  // A program that leaves its word in /ran when it runs.
  void write_program(const std::string& device_path, const std::string& word) const {
    drive.write(device_path, "#!/bin/sh\necho " + word + " >>" + drive.path("/ran") + "\n");
    chmod(drive.path(device_path).c_str(), 0755);
  }
  std::string ran() const { return drive.exists("/ran") ? drive.read("/ran") : ""; }
  bool output_has(const std::string& text) const {
    return eventually([&] { return quild->output().find(text) != std::string::npos; }, 3000);
  }
};

// The check and the exec are apart in time; writing new bytes into the
// checked file in that window (the same file, so a kept descriptor would
// follow) changes nothing: the sealed copy runs.
TEST_F(DriveAttacks, ProgramsRewrittenInPlaceBetweenCheckAndExecNeverRun) {
  drive.write_track("/dos/m/a.mp3", 1000);
  drive.write_playlist(1, {"/dos/m/a.mp3"});
  write_program("/dos/startme", "checked");
  write_program("/dos/stopme", "stopped");
  drive.sign("/dos/startme");
  drive.sign("/dos/stopme");
  drive.install_exec_ini("startprog=/dos/startme\nstopper.mp3=/dos/stopme\n");
  write_program("/evil", "evil");
  // Test builds run this in each child between the check and the exec: it
  // writes into the file (`cat >` keeps the file, only its bytes change)
  // that the test armed.
  std::string rewrite;
  for (const char* f : {"startme", "stopme", "tunr"})
    rewrite += std::string("if [ -e ") + drive.path("/armed.") + f + " ]; then cat " + drive.path("/evil") +
               " > " + drive.path("/dos/") + f + "; rm " + drive.path("/armed.") + f + "; fi; ";
  auto arm = [&](const char* f) { drive.write(std::string("/armed.") + f, ""); };
  arm("startme");
  start({"QUIL_TEST_BEFORE_EXEC=" + rewrite});
  ASSERT_TRUE(eventually([&] { return !ran().empty(); }));
  Conn c;
  arm("tunr");
  c.request(make_msg(MSG_PLAY, 1, 1));
  EXPECT_TRUE(players_started(1)) << "the player that was checked";
  arm("stopme");
  c.request(make_msg(MSG_STOP));
  EXPECT_TRUE(eventually([&] { return ran() == "checked\nstopped\n"; })) << ran();
  for (const char* f : {"startme", "stopme", "tunr"})
    EXPECT_FALSE(drive.exists(std::string("/armed.") + f)) << f << " was rewritten";
  EXPECT_EQ(ran().find("evil"), std::string::npos);
}

// A link left at a disc's temporary bookmark name points outside the drive:
// the bookmark is written beside it, the target is never touched, and what
// is read back later is the daemon's own file.
TEST_F(DriveAttacks, ALinkAtTheBookmarksTemporaryNameIsNotFollowed) {
  const std::string victim(100, 'v');
  drive.write("/victim", victim);
  drive.write_track("/dos/m/a.mp3", 100000);
  drive.write_playlist(1, {"/dos/m/a.mp3"}, "bookmark=on\n");
  drive.write_playlist(2, {"/dos/m/a.mp3"});
  ASSERT_EQ(symlink(drive.path("/victim").c_str(), drive.path(LISTS + "p0.bmk.tmp").c_str()), 0);
  start();
  Conn c;
  c.request(make_msg(MSG_PLAY, 2, 1));
  c.request(make_msg(MSG_PLAY, 1, 1));
  c.request(make_msg(MSG_SET_TIME, 0, 0, 77));
  EXPECT_EQ(c.request(make_msg(MSG_QUIT)).status, STATUS_DONE);
  ASSERT_NE(quild->wait_exit(4000), -1);
  EXPECT_EQ(drive.read("/victim"), victim);
  struct stat st;
  ASSERT_EQ(lstat(drive.path(LISTS + "p0.bmk").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(drive.read(LISTS + "p0.bmk"), std::string("\x01\0\0\0\x4d\0\0\0", 8));
}

// A FIFO in place of any file quild reads answers at once as a file that
// cannot be read; the daemon keeps serving.
TEST(DriveAttackFifos, EveryFileQuildReadsMayBeAFifo) {
  const char* fifos[] = {
      "/dos/quilrig.ini",
      "/dos/data/Profiles/Profiles.ini",
      "/dos/data/Profiles/Default/p0.pbx",
      "/dos/data/Profiles/Default/p0.idx",
      "/dos/data/Profiles/Default/p0.bmk",
      "/dos/data/Profiles/num_tracks.db",
      "/dos/data/Profiles/Default/num_tracks.db",
      "/dos/data/Profiles/Default/Artists/num_tracks.db",
      "/dos/data/Profiles/Default/Artists/alpha.db",
      "/dos/data/Profiles/Default/Artists/1.idx",
      "/dos/data/tracks.idx",
      "/dos/data/tracks.db",
      "/dos/data/tracks.dat",
      "/dos/data/artist.db",
      "/tmp/md5pl",
  };
  for (const char* fifo : fifos) {
    Drive d;
    d.write_track("/dos/m/a.mp3", 1000);
    d.write_playlist(1, {"/dos/m/a.mp3"}, "bookmark=on\n");
    d.write("/dos/data/Profiles/Default/Artists/x", "");
    unlink(d.path(fifo).c_str());
    ASSERT_EQ(mkfifo(d.path(fifo).c_str(), 0644), 0) << fifo;
    QuildProcess q(d.dir(), {"QUIL_SIM_SPEED=50"});
    ASSERT_TRUE(q.wait_ready()) << fifo << "\n" << q.output();
    Conn c;
    for (int32_t mode : {MSG_BROWSE_PLAYLISTS, MSG_BROWSE_ARTISTS}) {
      EXPECT_EQ(c.request(make_msg(mode)).status, STATUS_DONE) << fifo;
      EXPECT_EQ(c.request(make_msg(MSG_GET_NUM_DISCS)).status, STATUS_DONE) << fifo;
      EXPECT_EQ(c.request(make_msg(MSG_GET_DISC_NAME, 1)).status, STATUS_DONE) << fifo;
      EXPECT_EQ(c.request(make_msg(MSG_GET_TRACK_ARTIST, 1, 1)).status, STATUS_DONE) << fifo;
    }
    EXPECT_EQ(c.request(make_msg(MSG_BROWSE_PLAYLISTS)).status, STATUS_DONE) << fifo;
    c.request(make_msg(MSG_PLAY, 1, 1));
    c.request(make_msg(MSG_PLAY, 1, 1));  // the second play reads the bookmark
    EXPECT_EQ(c.request(make_msg(MSG_GET_MODIFICATION)).status, STATUS_DONE) << fifo;
    EXPECT_TRUE(q.running()) << fifo;
  }
}

// Counts in files nobody signed are held to what a drive can hold: the
// daemon's memory after the same requests stays within 16 MiB of its
// memory on an honest drive, whatever the counts claim.
TEST(DriveAttackCounts, LyingCountsTakeNoMemory) {
  auto rss_after_requests = [](const Drive& d) -> long {
    QuildProcess q(d.dir(), {"QUIL_SIM_SPEED=50"});
    if (!q.wait_ready()) return -1;
    Conn c;
    c.request(make_msg(MSG_GET_NUM_DISCS));
    for (int disc = 1; disc <= 2000; ++disc) {
      c.request(make_msg(MSG_GET_NUM_TRACKS, disc));
      c.request(make_msg(MSG_GET_TRACK_TITLE, disc, 9999));
    }
    c.request(make_msg(MSG_BROWSE_ARTISTS));
    for (int disc = 1; disc <= 50; ++disc) c.request(make_msg(MSG_GET_TRACK_ARTIST, disc, 9999));
    if (c.request(make_msg(MSG_GET_NUM_DISCS)).status != STATUS_DONE) return -1;
    return status_kib(q.pid(), "VmRSS:");
  };
  auto library = [](const Drive& d) {
    d.write_track("/dos/m/a.mp3", 1000);
    for (int disc = 1; disc <= 40; ++disc) d.write_playlist(disc, {"/dos/m/a.mp3"});
  };
  // One drive at a time: a drive is the device root while it lives.
  long honest_kib = 0;
  {
    Drive honest;
    library(honest);
    honest_kib = rss_after_requests(honest);
  }
  Drive lying;
  library(lying);
  // 9999 discs of 9999 tracks each, 9999 artists of 9999 entries each, and
  // index files of 256 MB.
  lying.write("/dos/data/Profiles/Profiles.ini", "active_profile=Default\n[Default]\nnum_discs=9999\n");
  std::string nines;
  for (int i = 0; i < 9999; ++i) nines += std::string("\x0f\x27\0\0", 4);
  lying.write(LISTS + "num_tracks.db", nines);
  lying.write(LISTS + "Artists/num_tracks.db", std::string("\x0f\x27\0\0", 4) + nines);
  for (const char* big : {"/dos/data/tracks.idx", "/dos/data/Profiles/Default/Artists/1.idx"}) {
    lying.write(big, "\xff\xff\xff\x0f");
    ASSERT_EQ(truncate(lying.path(big).c_str(), 256LL << 20), 0);
  }
  long lying_kib = rss_after_requests(lying);
  ASSERT_GT(honest_kib, 0);
  ASSERT_GT(lying_kib, 0);
  EXPECT_LT(lying_kib - honest_kib, 16 * 1024) << "KiB above the honest drive's";
}

// A profile is a folder of the drive's Profiles folder: a name that climbs
// out is refused, and the default profile is shown instead.
TEST_F(DriveAttacks, AClimbingProfileNameFallsBackToTheDefault) {
  drive.write_track("/dos/m/a.mp3", 1000);
  drive.write_playlist(1, {"/dos/m/a.mp3"}, "playlist_title=Honest\n");
  // The same playlist outside the drive, where ../../../x/ would lead.
  drive.write("/x/p0.m3u", drive.read(LISTS + "p0.m3u"));
  drive.write("/x/p0.sig", drive.read(LISTS + "p0.sig"));
  drive.write("/x/p0.pbx", "playlist_title=Outside\n");
  for (const char* name : {"../../../x/", "..", ".hidden", "a/b"}) {
    drive.write("/dos/data/Profiles/Profiles.ini", std::string("active_profile=") + name + "\n");
    start();
    Conn c;
    EXPECT_STREQ(c.request(make_msg(MSG_GET_DISC_NAME, 1)).text, "Honest") << name;
    EXPECT_TRUE(output_has("leaves the profiles folder, Default used")) << name;
    c.request(make_msg(MSG_QUIT));
    quild->wait_exit(4000);
  }
}

// Paths from places nobody signed (a client's request, the track database,
// the settings file's scripts) are played only when they are on the drive.
TEST_F(DriveAttacks, OnlyFilesOfTheDriveArePlayed) {
  drive.write_track("/dos/m/a.mp3", 1000);
  start();
  Conn c;
  for (const char* path : {"/etc/passwd", "/dos/../etc/passwd", "relative.mp3"}) {
    EXPECT_EQ(c.request(make_msg(MSG_PLAY_FILE, 0, 0, 0, 0, path)).status, STATUS_DONE) << path;
    EXPECT_TRUE(output_has(std::string("not played: ") + path)) << path;
  }
  c.request(make_msg(MSG_PLAY_FILE, 0, 0, 0, 0, "/dos/m/a.mp3"));
  ASSERT_TRUE(players_started(1));
  std::string log = read_file(sim_log);
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_NE(log.find("/dos/m/a.mp3"), std::string::npos) << log;
}

// A key from the key file (the kind a PC tool carries to sign playlists)
// cannot sign a program.
TEST_F(DriveAttacks, AKeyOfTheKeyFileCannotSignAProgram) {
  drive.write_track("/dos/m/a.mp3", 1);
  drive.write_playlist(1, {"/dos/m/a.mp3"});
  write_program("/dos/tunr", "evil");
  ASSERT_EQ(run(launch_command(binary_dir() + "/tools/quilsign/quilsign") + " sign --key " + source_dir() +
                "/keys/dev-keyfile-key.pem --keyfile --ids 7 9 /dos/tunr"),
            0);
  start();
  Conn c;
  c.request(make_msg(MSG_PLAY, 1, 1));
  EXPECT_TRUE(eventually([&] { return drive.read("/dos/quildlog.log").find("start_mp3player: ERR0002") != std::string::npos; }));
  EXPECT_EQ(ran(), "");
}

// Another user that binds the socket first neither keeps quild from
// starting nor is talked to: quild replaces it, and makes the socket with
// its own mode.
TEST(DriveAttackSocket, AServerOfAnotherUserIsReplaced) {
  std::string why = SocketSquatter::unavailable();
  if (!why.empty()) GTEST_SKIP() << why;
  Drive drive;
  SocketSquatter squatter(drive.dir());
  ASSERT_TRUE(squatter.listening());
  QuildProcess q(drive.dir());
  // The squatter accepts connections too: wait for quild's own socket.
  struct stat st;
  ASSERT_TRUE(eventually([&] {
    return stat(drive.path("/tmp/quilsock").c_str(), &st) == 0 && st.st_uid == geteuid();
  })) << q.output();
  Conn c;
  EXPECT_EQ(c.request(make_msg(MSG_GET_NUM_DISCS)).status, STATUS_DONE) << "quild answers, not the squatter";
  EXPECT_NE(q.output().find("A server of user " + std::to_string(squatter.uid())), std::string::npos)
      << q.output();
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  EXPECT_EQ(st.st_uid, geteuid());
}

}  // namespace
