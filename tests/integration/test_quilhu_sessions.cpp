// The head-unit simulator as people and scripts use it: the real quilhu
// running a script against the real ucd (which it starts) and the real
// quild with the simulation player, its display lines checked.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sstream>
#include <sys/wait.h>

#include "tests/support/board.h"
#include "tests/support/drive.h"
#include "tests/support/launcher.h"
#include "tests/support/quild_process.h"

namespace {

struct Session {
  int status = -1;
  std::vector<std::string> lines;
  std::string text;
  // The lines that begin with `prefix`.
  std::vector<std::string> starting(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& l : lines)
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
  bool has(const std::string& line) const {
    for (const std::string& l : lines)
      if (l == line) return true;
    return false;
  }
};

class SimulatorSession : public ::testing::Test {
 protected:
  // Disc 1: three tracks of two seconds (one second at the simulation
  // speed), the first with a title of two TEXT chunks, and one long track.
  void SetUp() override {
    if (!test_launcher().empty()) GTEST_SKIP() << "quilhu starts ucd itself, which a launcher cannot follow";
    install_board(drive);
    for (const char* t : {"/dos/m/1.mp3", "/dos/m/2.mp3", "/dos/m/3.mp3"}) drive.write_track(t, 2);
    drive.write_track("/dos/m/long.mp3", 600);
    drive.write_playlist(1, {"#Salt on the Rope", "/dos/m/1.mp3", "/dos/m/2.mp3", "/dos/m/3.mp3"});
    drive.write_playlist(2, {"/dos/m/long.mp3"});
    quild = std::make_unique<QuildProcess>(drive.dir(), std::vector<std::string>{"QUIL_SIM_SPEED=2"});
    ASSERT_TRUE(quild->wait_ready());
  }
  void TearDown() override {
    if (HasFailure()) printf("quilhu:\n%s\nucd:\n%s\n", last.text.c_str(), drive.read("/ucd.log").c_str());
  }

  // Runs quilhu with `script`; `options` go on its command line, `env`
  // ("NAME=value ...") before it.
  Session run(const std::string& script, const std::string& options = "", const std::string& env = "") {
    drive.write("/script.txt", script);
    // A loaded machine may answer ucd's probe later than the box's uC: its
    // wait is long here (the acknowledgement wait stays as on the box).
    std::string cmd = env + " DISABLE_SCHED=1 DEBUG_LEVEL=1 uC_ISP_TIMEOUT=2000000 uC_TOLVANE_TIMEOUT=100000 " +
                      binary_dir() +
                      "/tools/quilhu/quilhu --start-ucd " + options + " --script " + drive.path("/script.txt") +
                      " 2>&1";
    Session r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.text.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    std::istringstream in(r.text);
    for (std::string l; std::getline(in, l);) r.lines.push_back(l);
    last = r;
    return r;
  }

  Drive drive;
  std::unique_ptr<QuildProcess> quild;
  Session last;
};

// Under repeat track ucd tells each new start of the track with EOT: the
// display stays on the track.
TEST_F(SimulatorSession, RepeatTrackStaysOnTheTrack) {
  Session r = run("play 1 2\nrepeat track\nwait 3500\nstatus\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_GE(r.starting("< EOT").size(), 2u);
  std::vector<std::string> shown = r.starting("= Disc ");
  ASSERT_FALSE(shown.empty());
  for (const std::string& l : shown) EXPECT_EQ(l.rfind("= Disc 1  Track 2  0:0", 0), 0u) << l;
}

// ucd answers ERROR to a disc it does not have: the display keeps where it
// was, and the next track counts from there.
TEST_F(SimulatorSession, AnOutOfRangePlayKeepsThePosition) {
  Session r = run("play 1 1\nwait 300\nplay 99\nstatus\nnext\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.has("< ERROR"));
  std::vector<std::string> error = r.starting("= ERROR from ucd");
  ASSERT_EQ(error.size(), 1u);
  EXPECT_NE(error[0].find("the display stays at Disc 1  Track 1"), std::string::npos) << error[0];
  std::vector<std::string> status = r.starting("= Disc 1  Track 1  0:00");
  EXPECT_FALSE(status.empty());
  EXPECT_TRUE(r.has("> PLAY disc=1 track=2 time=0:00"));
  EXPECT_TRUE(r.starting("= Disc 99").empty());
}

// After stop, and after entering the menu (ucd stops playback for it), the
// display's clock stands still.
TEST_F(SimulatorSession, TheClockStopsOnStopAndInTheMenu) {
  for (const char* how : {"stop", "menu"}) {
    SCOPED_TRACE(how);
    Session r = run(std::string("play 2 1\nwait 1200\n") + how + "\nstatus\nwait 2200\nstatus\n");
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> shown = r.starting("= Disc 2  Track 1  ");
    ASSERT_GE(shown.size(), 2u);
    const std::string& at_stop = shown[shown.size() - 2];
    EXPECT_EQ(shown.back(), at_stop);
    EXPECT_TRUE(std::regex_match(at_stop, std::regex("= Disc 2  Track 1  0:0[12] stopped.*"))) << at_stop;
  }
}

// The title's second chunk is acknowledged late (byte 38 from ucd: the
// last payload byte of the second TEXT packet after the board status);
// ucd's resends of it meanwhile make the uC reject the packet, and ucd
// sends it again: the whole title arrives, and shows with the track.
TEST_F(SimulatorSession, ALateAcknowledgementInATwoChunkTitle) {
  Session r = run("text 1 1\nplay 1 1\nwait 300\nstatus\n", "--no-hello --delay-ack 38:400");
  EXPECT_EQ(r.status, 0);
  EXPECT_GE(r.starting("< TEXT kind=1 index=1").size(), 1u);
  EXPECT_EQ(r.starting("= title: ").size(), r.starting("= title: \"Salt on the Rope\"").size());
  EXPECT_TRUE(r.has("= title: \"Salt on the Rope\""));
  EXPECT_TRUE(r.starting("= Disc 1  Track 1  0:00  \"Salt on the Rope\"").size() >= 1u);
  EXPECT_TRUE(r.starting("!").empty());
}

// Without quild, ucd has no disc count to give: the simulator says so
// rather than listing discs.
TEST_F(SimulatorSession, WithoutQuildThereAreNoDiscsToList) {
  quild->kill_now();
  Session r = run("discs\n", "", "uC_CONTROLL_OFF=1");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.has("! ucd gave no count of discs (has it no quild?)"));
  EXPECT_TRUE(r.starting("  disc ").empty());
}

// Arguments are checked: a script stops at a command whose arguments are
// wrong, with the command's usage line.
TEST_F(SimulatorSession, WrongArgumentsGetTheUsageLine) {
  const struct {
    const char* command;
    const char* usage;
  } cases[] = {
      {"play", "! usage: play D [T [SEC]]"},
      {"play x y", "! usage: play D [T [SEC]]"},
      {"repeat foo", "! usage: repeat track|disc|off"},
      {"seek", "! usage: seek up|down|end"},
      {"mode foo", "! usage: mode playlists|artists|genres|albums"},
      {"tracks", "! usage: tracks D"},
  };
  for (const auto& c : cases) {
    Session r = run(std::string(c.command) + "\nping\n", "--no-hello");
    EXPECT_EQ(r.status, 1) << c.command;
    EXPECT_TRUE(r.has(c.usage)) << c.command;
    EXPECT_FALSE(r.has("> PING")) << c.command << ": the script goes no further";
  }
}

}  // namespace
