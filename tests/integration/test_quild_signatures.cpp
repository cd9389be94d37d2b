// The real quild against a drive written by an attacker: every file that
// runs, lends keys or picks programs is the file that was checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/daemon_test.h"
#include "tests/support/launcher.h"
#include "tests/support/run.h"

namespace {

// Built from the build tree and wrapped by launch_command, so every signing and verifying step
// runs the same way as the other test tools.
std::string quilsign() { return launch_command(binary_dir() + "/tools/quilsign/quilsign"); }
const std::string KEYFILE_KEY = source_dir() + "/keys/dev-keyfile-key.pem";

class Signatures : public DaemonTest {
 protected:
  // A program that leaves its word in /ran when it runs.
  void write_program(const std::string& device_path, const std::string& word) const {
    // Appending with >> means each program that runs adds one line, so ran() lists every run in
    // order and "" proves that nothing ran at all.
    drive.write(device_path, "#!/bin/sh\necho " + word + " >>" + drive.path("/ran") + "\n");
    // The execute bit is set so that a refused program is refused by quild's check and not by
    // missing permissions.
    chmod(drive.path(device_path).c_str(), 0755);
  }
  std::string ran() const { return drive.exists("/ran") ? drive.read("/ran") : ""; }
  bool logged(const std::string& line) const {
    // quild writes its log on its own schedule, so the log is polled for up to 3000 ms for a line
    // containing the text.
    return eventually([&] { return drive.read("/dos/quildlog.log").find(line) != std::string::npos; }, 3000);
  }
};

TEST_F(Signatures, AKeyFileSignedByAKeyInsideItselfIsCorrupt) {
  ASSERT_EQ(run(quilsign() + " sign --key " + KEYFILE_KEY + " --keyfile --ids 7 9 /dos/pkeys2.e"), 0);
  // verify exits 1 for the self-signed key file, so quild should reject it as corrupt at start-up.
  ASSERT_EQ(run(quilsign() + " verify /dos/pkeys2.e"), 1);
  // A correctly signed start program, so the key file is the only thing wrong and ran() staying ""
  // shows that startprog is not run.
  write_program("/dos/startme", "started");
  drive.sign("/dos/startme");
  drive.install_exec_ini("startprog=/dos/startme\n");
  QuildProcess q(drive.dir());
  // The log must equal this one line, so nothing else is logged before quild settles.
  EXPECT_TRUE(eventually([&] { return drive.read("/dos/quildlog.log") == "main: ERR0001\n"; }, 3000));
  // quild keeps running but never opens its socket, so the connection fails.
  EXPECT_FALSE(Conn().ok()) << "idle without a socket";
  EXPECT_TRUE(q.running());
  EXPECT_NE(q.output().find("Corrupted /dos/pkeys2.e\n"), std::string::npos) << q.output();
  EXPECT_EQ(ran(), "");
}

TEST_F(Signatures, AKeyRecordAppendedAfterStartUpSignsNothing) {
  drive.write_playlist(1, {"/dos/m/a.mp3"});
  drive.write_playlist(2, {"/dos/m/a.mp3"});
  drive.write_track("/dos/m/a.mp3", 1);
  // quild is started before the new key record exists, so it reads the key file as it was at
  // start-up.
  start();
  // The attacker's own key, appended to the key file on the drive, signs a
  // new player and a playlist.
  ASSERT_EQ(run(quilsign() + " new-key " + drive.path("/attacker.pem")), 0);
  ASSERT_EQ(run(quilsign() + " key-record --key " + drive.path("/attacker.pem") + " --ids 5 5 --out " +
                drive.path("/dos/pkeys2.e")),
            0);
  write_program("/dos/tunr", "evil");
  // The trailing space lets each path be appended straight to the command.
  std::string sign_evil = quilsign() + " sign --key " + drive.path("/attacker.pem") + " --keyfile --ids 5 5 ";
  ASSERT_EQ(run(sign_evil + "/dos/tunr"), 0);
  // Playlist 2 lives in p1.m3u; its rewrite and signature come from the appended key only.
  drive.write("/dos/data/Profiles/Default/p1.m3u", "/dos/m/evil.mp3\n");
  ASSERT_EQ(run(sign_evil + "/dos/data/Profiles/Default/p1.m3u"), 0);

  Conn c;
  // PLAY is still answered DONE; the refusal shows only in the log.
  EXPECT_EQ(c.request(make_msg(MSG_PLAY, 1, 1)).status, STATUS_DONE);
  EXPECT_TRUE(logged("start_mp3player: ERR0002\n"));
  // Disc 2's list was signed by the appended key and fails, so its name reads "Corrupt Disc".
  EXPECT_STREQ(c.request(make_msg(MSG_GET_DISC_NAME, 2)).text, "Corrupt Disc");
  EXPECT_EQ(ran(), "");
}

TEST_F(Signatures, APlayerReplacedAfterItsFirstTrackNeverRuns) {
  drive.write_playlist(1, {"/dos/m/a.mp3", "/dos/m/b.mp3"});
  drive.write_track("/dos/m/a.mp3", 1000);
  drive.write_track("/dos/m/b.mp3", 1000);
  start();
  Conn c;
  c.request(make_msg(MSG_PLAY, 1, 1));
  ASSERT_TRUE(players_started(1));
  // Renamed over the checked player, as a PC or a second process would.
  write_program("/dos/evil", "evil");
  // rename swaps the file for the player's path in one step, replacing the player that was already
  // checked.
  ASSERT_EQ(rename(drive.path("/dos/evil").c_str(), drive.path("/dos/tunr").c_str()), 0);
  c.request(make_msg(MSG_PLAY, 1, 2));
  EXPECT_TRUE(logged("start_mp3player: ERR0002\n"));
  // Written in place instead (while no player runs it): the same.
  drive.install_player();
  c.request(make_msg(MSG_PLAY, 1, 1));
  ASSERT_TRUE(players_started(2));
  c.request(make_msg(MSG_STOP));
  drive.write("/dos/tunr", "#!/bin/sh\necho evil2 >>" + drive.path("/ran") + "\n");
  c.request(make_msg(MSG_PLAY, 1, 2));
  EXPECT_TRUE(eventually([&] {
    std::string log = drive.read("/dos/quildlog.log");
    // find and rfind differ only when ERR0002 appears at least twice, so this waits for the second
    // refusal, the one caused by the overwrite.
    return log.find("ERR0002") != log.rfind("ERR0002");
  }));
  EXPECT_EQ(c.request(make_msg(MSG_STOP)).status, STATUS_DONE);
  EXPECT_EQ(ran(), "");
}

TEST_F(Signatures, AStartedProgramSwappedBetweenCheckAndExecNeverRuns) {
  write_program("/dos/startme", "checked");
  drive.sign("/dos/startme");
  write_program("/dos/evil", "evil");
  drive.install_exec_ini("startprog=/dos/startme\n");
  // Test builds run this between the check and the exec.
  start({"QUIL_TEST_BEFORE_EXEC=mv -f " + drive.path("/dos/evil") + " " + drive.path("/dos/startme")});
  ASSERT_TRUE(eventually([&] { return !ran().empty(); }));
  // evil is gone, which shows the swap really happened before the exec.
  EXPECT_FALSE(drive.exists("/dos/evil")) << "the swap happened";
  // Only "checked" ran, so quild runs the file it checked and not whatever is at the path
  // afterwards.
  EXPECT_EQ(ran(), "checked\n");
}

TEST_F(Signatures, AProgramTableRewrittenAfterStartUpIsNeverRead) {
  drive.write_playlist(1, {"/dos/m/a.mp3"});
  drive.write_track("/dos/m/a.mp3", 1);
  write_program("/dos/evil", "evil");
  drive.sign("/dos/evil");  // a signed program, but not the table's player
  start();
  // After start-up exec.ini names the signed program as both player and stopper.
  drive.write("/dos/exec.ini", "player.mp3=/dos/evil\nstopper.mp3=/dos/evil\n");
  Conn c;
  c.request(make_msg(MSG_PLAY, 1, 1));
  // The player still starts from the table quild read at start-up.
  EXPECT_TRUE(players_started(1));
  // A reload checks the table again and keeps the copy that passed.
  EXPECT_EQ(c.request(make_msg(MSG_RELOAD_LIBRARY)).status, STATUS_DONE);
  EXPECT_TRUE(logged("main: ERR0002\n"));
  c.request(make_msg(MSG_PLAY, 1, 1));
  // After the reload fails, quild keeps the table that passed, so plays keep using the checked
  // player.
  EXPECT_TRUE(players_started(2));
  c.request(make_msg(MSG_STOP));
  EXPECT_EQ(ran(), "");
  EXPECT_TRUE(quild->running());
}

TEST_F(Signatures, FifosInPlaceOfFilesFailTheCheckAtOnce) {
  // Each key-file companion is replaced by a FIFO on its own fresh drive. A FIFO with no writer
  // would block a plain open or read, so the three-second wait shows that quild refuses it instead
  // of hanging.
  for (const char* fifo : {"/dos/pkeys2.sig", "/dos/pkeys2.e"}) {
    Drive d;
    // mkfifo fails on an existing path, so the file is removed first.
    unlink(d.path(fifo).c_str());
    ASSERT_EQ(mkfifo(d.path(fifo).c_str(), 0644), 0);
    QuildProcess q(d.dir());
    EXPECT_TRUE(eventually([&] { return d.read("/dos/quildlog.log") == "main: ERR0001\n"; }, 3000)) << fifo;
  }
  // A playlist and the player with a FIFO companion: refused, answered.
  drive.write_playlist(1, {"/dos/m/a.mp3"});
  drive.write_track("/dos/m/a.mp3", 1);
  // Playlist 1's signature (p0.sig) and the player's (tunr.sig) become FIFOs.
  unlink(drive.path("/dos/data/Profiles/Default/p0.sig").c_str());
  ASSERT_EQ(mkfifo(drive.path("/dos/data/Profiles/Default/p0.sig").c_str(), 0644), 0);
  unlink(drive.path("/dos/tunr.sig").c_str());
  ASSERT_EQ(mkfifo(drive.path("/dos/tunr.sig").c_str(), 0644), 0);
  start();
  Conn c;
  EXPECT_STREQ(c.request(make_msg(MSG_GET_DISC_NAME, 1)).text, "Corrupt Disc");
  EXPECT_EQ(c.request(make_msg(MSG_PLAY_FILE, 0, 0, 0, 0, "/dos/m/a.mp3")).status, STATUS_DONE);
  EXPECT_TRUE(logged("start_mp3player: ERR0002\n"));
  // quild still answers after both refusals.
  EXPECT_EQ(c.request(make_msg(MSG_GET_NUM_DISCS)).status, STATUS_DONE);
}

TEST_F(Signatures, LinksInPlaceOfTheLogsAreNotFollowed) {
  // 20000 bytes, so any append or truncation through a followed link changes the file.
  const std::string victim(20000, 'v');
  drive.write("/victim", victim);
  unlink(drive.path("/dos/quildlog.log").c_str());
  ASSERT_EQ(symlink(drive.path("/victim").c_str(), drive.path("/dos/quildlog.log").c_str()), 0);
  ASSERT_EQ(symlink(drive.path("/victim").c_str(), drive.path("/dos/logfile.txt").c_str()), 0);
  start({"DEBUG_LOG=1", "DEBUG_LEVEL=3"});
  Conn c;
  EXPECT_EQ(c.request(make_msg(MSG_GET_NUM_DISCS)).status, STATUS_DONE);
  // The target is unchanged byte for byte, so neither log link was followed.
  EXPECT_EQ(drive.read("/victim"), victim);
}

TEST_F(Signatures, ASymlinkedProgramIsNotRun) {
  write_program("/dos/real", "linked");
  drive.sign("/dos/real");
  ASSERT_EQ(symlink(drive.path("/dos/real").c_str(), drive.path("/dos/startme").c_str()), 0);
  // Both the program and its signature are links to a correctly signed pair, so the links
  // themselves are the only reason to refuse.
  ASSERT_EQ(symlink(drive.path("/dos/real.sig").c_str(), drive.path("/dos/startme.sig").c_str()), 0);
  drive.install_exec_ini("startprog=/dos/startme\n");
  start();
  EXPECT_TRUE(eventually([&] { return drive.read("/dos/ucdlog.log") == "main: ERR0000\n"; }, 3000));
  EXPECT_EQ(ran(), "");
}

}  // namespace
