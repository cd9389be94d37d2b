// Playback through the real quild with the simulation player: what plays,
// in which order, with which command line, and which events go out.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/drive.h"
#include "tests/support/quild_process.h"

namespace {

std::vector<std::string> split_lines(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

class Playback : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_log = drive.dir() + "/sim.log";
  }
  void TearDown() override {
    if (HasFailure() && quild) printf("quild output:\n%s\nsim log:\n%s\n", quild->output().c_str(), read_file(sim_log).c_str());
  }
  void start(const std::string& speed = "50") {
    quild.reset(new QuildProcess(drive.dir(), {"QUIL_SIM_SPEED=" + speed, "QUIL_SIM_LOG=" + sim_log,
                                               "DEBUG_LEVEL=3"}));
    ASSERT_TRUE(quild->wait_ready()) << quild->output();
    cmd.reset(new Conn);
    cmd->register_pid(1001);
    events.reset(new Conn);
    events->register_pid(2002);
    events->enable_events();
  }
  // Files the player was started with, in order.
  std::vector<std::string> played() {
    std::vector<std::string> out;
    for (const std::string& l : split_lines(read_file(sim_log))) out.push_back(l.substr(0, l.find('\t')));
    return out;
  }
  std::vector<std::string> command_lines() { return split_lines(read_file(sim_log)); }
  // Status events until `n` have come or none comes for `ms`; with
  // `starts_only` the stopped events (param 2) are passed over.
  std::vector<Message> take_events(size_t n, int ms = 5000, bool starts_only = false) {
    std::vector<Message> out;
    Message m;
    while (out.size() < n && events->read(&m, ms))
      if (!starts_only || m.param != PLAYSTATE_STOPPED) out.push_back(m);
    return out;
  }
  std::vector<Message> take_starts(size_t n) { return take_events(n, 5000, true); }
  // Waits until the player has been started `n` times in all.
  bool players_started(size_t n) {
    return eventually([&] { return command_lines().size() >= n; });
  }
  static std::string pos(const Message& m) {
    return std::to_string(m.param) + ":" + std::to_string(m.disc) + "/" + std::to_string(m.track);
  }
  std::string positions(const std::vector<Message>& ev) {
    std::string s;
    for (const Message& m : ev) s += pos(m) + " ";
    return s;
  }

  Drive drive;
  std::string sim_log;
  std::unique_ptr<QuildProcess> quild;
  std::unique_ptr<Conn> cmd, events;
};

TEST_F(Playback, DiscPlaysThroughIntoTheNextDisc) {
  drive.write_track("/dos/m/a.mp3", 1);
  drive.write_track("/dos/m/b.mp3", 1);
  drive.write_track("/dos/m/c.mp3", 1);
  drive.write_playlist(1, {"/dos/m/a.mp3", "/dos/m/b.mp3"});
  drive.write_playlist(2, {"/dos/m/c.mp3"});
  start();
  EXPECT_EQ(cmd->request(make_msg(MSG_PLAY, 1, 1)).status, STATUS_DONE);
  std::vector<Message> ev = take_events(4);
  EXPECT_EQ(positions(ev), "0:1/1 0:1/2 0:2/1 0:1/1 ");
  std::vector<std::string> lines = command_lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "/dos/m/a.mp3\t0");
  EXPECT_EQ(lines[2], "/dos/m/c.mp3\t0");
  EXPECT_EQ(cmd->request(make_msg(MSG_STOP)).status, STATUS_DONE);
  Message st = cmd->request(make_msg(MSG_STATUS));
  EXPECT_EQ(st.param, PLAYSTATE_STOPPED);
}

TEST_F(Playback, EventsAreHeldBackFromTheRequestingProcess) {
  drive.write_track("/dos/m/a.mp3", 20);
  drive.write_playlist(1, {"/dos/m/a.mp3"});
  start("1");
  Conn own_events;
  own_events.register_pid(1001);  // same process as `cmd`
  own_events.enable_events();
  ASSERT_EQ(cmd->request(make_msg(MSG_PLAY, 1, 1)).status, STATUS_DONE);
  Message m;
  ASSERT_TRUE(events->read(&m));
  EXPECT_EQ(pos(m), "0:1/1");
  EXPECT_FALSE(own_events.read(&m, 300));
  // Held back only while the request runs: the stop that another process
  // asks for reaches it.
  Conn other;
  other.register_pid(3003);
  other.request(make_msg(MSG_STOP));
  ASSERT_TRUE(own_events.read(&m));
  EXPECT_EQ(m.param, PLAYSTATE_STOPPED);
}

TEST_F(Playback, AnEventClientThatNeverReadsCannotStallTheDaemon) {
  drive.write_track("/dos/m/a.mp3", 1);
  drive.write_playlist(1, {"/dos/m/a.mp3"});
  start();
  Conn sleeper;
  int small = 4096;
  setsockopt(sleeper.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sleeper.enable_events();
  // Every file start sends an event; the sleeper's buffer fills up.
  for (int i = 0; i < 400; ++i) {
    Message r = cmd->request(make_msg(MSG_PLAY_FILE, 0, 0, 0, 0, "/dos/m/a.mp3"));
    ASSERT_EQ(r.status, STATUS_DONE) << "request " << i;
  }
  EXPECT_EQ(cmd->request(make_msg(MSG_STATUS)).param, PLAYSTATE_FILE);
  // The sleeper was dropped rather than waited for.
  Message m;
  int n = 0;
  while (sleeper.read(&m, 500)) ++n;
  EXPECT_LT(n, 400);
  cmd->request(make_msg(MSG_STOP));
}

TEST_F(Playback, StopEndsAPlayerThatIgnoresSigterm) {
  drive.write_track("/dos/m/a.mp3", 600, "ignore_term\n");
  drive.write_playlist(1, {"/dos/m/a.mp3"});
  start("1");
  cmd->request(make_msg(MSG_PLAY, 1, 1));
  ASSERT_TRUE(players_started(1));
  EXPECT_EQ(cmd->request(make_msg(MSG_STOP)).status, STATUS_DONE);
  EXPECT_EQ(cmd->request(make_msg(MSG_STATUS)).param, PLAYSTATE_STOPPED);
  EXPECT_TRUE(quild->children().empty()) << "the player is gone, not left running";
}

TEST_F(Playback, StopEmptiesTheQueue) {
  drive.write_track("/dos/m/a.mp3", 600);
  drive.write_track("/dos/m/q.mp3", 1);
  start("1");
  cmd->request(make_msg(MSG_PLAY_FILE, 0, 0, 0, 0, "/dos/m/a.mp3"));
  ASSERT_TRUE(players_started(1));
  cmd->request(make_msg(MSG_PLAY_FILE, 0, 0, -1, 0, "/dos/m/q.mp3"));
  cmd->request(make_msg(MSG_STOP));
  usleep(300000);
  EXPECT_EQ(played(), std::vector<std::string>{"/dos/m/a.mp3"});
  // Queueing while nothing plays starts the file at once.
  cmd->request(make_msg(MSG_PLAY_FILE, 0, 0, -1, 0, "/dos/m/q.mp3"));
  Message st = cmd->request(make_msg(MSG_STATUS));
  EXPECT_EQ(st.param, PLAYSTATE_FILE);
  EXPECT_EQ(st.disc, -1);
  EXPECT_STREQ(st.text, "/dos/m/q.mp3");
}

TEST_F(Playback, BadPlayerSignaturePlaysBinFalseAndMovesOn) {
  drive.write_track("/dos/m/a.mp3", 1);
  drive.write_track("/dos/m/b.mp3", 1);
  drive.write_playlist(1, {"/dos/m/a.mp3", "/dos/m/b.mp3"});
  drive.install_exec_ini("player.ogg=/dos/tunr\n");
  drive.write("/dos/tunr", drive.read("/dos/tunr") + "x");  // signature no longer matches
  start();
  cmd->request(make_msg(MSG_PLAY, 1, 1));
  std::vector<Message> ev = take_events(2);
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(positions(ev), "0:1/1 0:1/2 ");
  cmd->request(make_msg(MSG_STOP));
  EXPECT_NE(drive.read("/dos/quildlog.log").find("start_mp3player: ERR0002\nstart_mp3player: SCC0002\n"),
            std::string::npos);
  EXPECT_TRUE(played().empty());
}

// A player that cannot play (no sound device) fails at once on every
// track: quild stops stepping after a few, says so once, and its log stops
// growing; the next request plays again.
TEST_F(Playback, PlayersFailingAtOnceStopTheDiscUntilTheNextRequest) {
  std::vector<std::string> tracks;
  for (int t = 1; t <= 30; ++t) {
    tracks.push_back("/dos/m/" + std::to_string(t) + ".mp3");
    drive.write_track(tracks.back(), 0, "exit=3\n");
  }
  drive.write_playlist(1, tracks);
  start();
  auto stopped = [&] { return cmd->request(make_msg(MSG_STATUS)).param == PLAYSTATE_STOPPED; };
  auto notices = [&] {
    std::string out = quild->output();
    size_t n = 0;
    for (size_t at = 0; (at = out.find("Player failed at once 5 times in a row, playback stopped\n", at)) !=
                        std::string::npos;
         ++at)
      ++n;
    return n;
  };
  for (size_t round = 1; round <= 2; ++round) {
    ASSERT_EQ(cmd->request(make_msg(MSG_PLAY, 1, 1)).status, STATUS_DONE);
    ASSERT_TRUE(players_started(5 * round));
    ASSERT_TRUE(eventually(stopped));
    size_t log_size = quild->output().size();
    usleep(700000);
    EXPECT_EQ(command_lines().size(), 5 * round);
    EXPECT_EQ(quild->output().size(), log_size);
    EXPECT_EQ(notices(), round);
  }
}

TEST_F(Playback, AStartedProgramThatExitsDoesNotSkipTheTrack) {
  drive.write_signed("/dos/quick", "#!/bin/sh\nsleep 0.3\n");
  chmod(drive.path("/dos/quick").c_str(), 0755);
  drive.install_exec_ini("startprog=/dos/quick\n");
  drive.write_track("/dos/m/a.mp3", 3);
  drive.write_track("/dos/m/b.mp3", 3);
  drive.write_playlist(1, {"/dos/m/a.mp3", "/dos/m/b.mp3"});
  start("1");
  cmd->request(make_msg(MSG_PLAY, 1, 1));
  ASSERT_EQ(take_events(1).size(), 1u);
  // The program ends after 0.3 s; the first track goes on for 3 s.
  Message m;
  EXPECT_FALSE(events->read(&m, 1500));
  EXPECT_EQ(cmd->request(make_msg(MSG_STATUS)).track, 1);
  cmd->request(make_msg(MSG_STOP));
}

// The random order of n tracks that glibc's generator gives for `seed`:
// each position draws its partner from itself to the end, then the last
// entry moves to the front.
std::vector<int> glibc_order(int n, unsigned seed) {
  srandom(seed);
  std::vector<int> a(static_cast<size_t>(n) + 1);
  for (int i = 0; i <= n; ++i) a[static_cast<size_t>(i)] = i;
  for (int i = 1; i <= n; ++i) std::swap(a[static_cast<size_t>(i)], a[static_cast<size_t>(i + random() % (n + 1 - i))]);
  a[0] = a[static_cast<size_t>(n)];
  a.pop_back();
  return a;
}

// What follows `current` in a cyclic order, `count` entries.
std::vector<int> after(const std::vector<int>& order, int current, size_t count) {
  size_t i = 0;
  while (order[i] != current) ++i;
  std::vector<int> out;
  for (size_t k = 1; k <= count; ++k) out.push_back(order[(i + k) % order.size()]);
  return out;
}

class Modes : public Playback {
 protected:
  void SetUp() override {
    Playback::SetUp();
    for (int d = 1; d <= 3; ++d) {
      std::vector<std::string> lines;
      for (int t = 1; t <= 5; ++t) {
        std::string f = "/dos/m/d" + std::to_string(d) + "t" + std::to_string(t) + ".mp3";
        drive.write_track(f, 1);
        lines.push_back(f);
      }
      drive.write_playlist(d, lines);
    }
  }
  // Disc*10+track of the started events.
  std::vector<int> started(size_t n) {
    std::vector<int> out;
    for (const Message& m : take_starts(n)) out.push_back(m.disc * 10 + m.track);
    return out;
  }
};

TEST_F(Modes, RandomWithinTheDiscFollowsTheSeed) {
  start();
  cmd->request(make_msg(MSG_PLAY, 2, 3));
  ASSERT_EQ(started(1), std::vector<int>{23});
  ASSERT_EQ(cmd->request(make_msg(MSG_RANDOM_DISC, 1234)).status, STATUS_DONE);
  EXPECT_EQ(cmd->request(make_msg(MSG_GET_MODE)).param, 23);
  std::vector<int> want;
  for (int t : after(glibc_order(5, 1234), 3, 7)) want.push_back(20 + t);
  EXPECT_EQ(started(7), want);
  cmd->request(make_msg(MSG_STOP));
}

TEST_F(Modes, RandomOverAllDiscsFollowsTheSeed) {
  start();
  cmd->request(make_msg(MSG_PLAY, 1, 2));
  ASSERT_EQ(started(1), std::vector<int>{12});
  cmd->request(make_msg(MSG_RANDOM_ALL, 99));
  // Entries are disc * 10000 + track, filled disc by disc.
  std::vector<int> order = glibc_order(15, 99);
  for (int& e : order) e = ((e - 1) / 5 + 1) * 10000 + (e - 1) % 5 + 1;
  std::vector<int> want;
  for (int e : after(order, 10002, 6)) want.push_back(e / 10000 * 10 + e % 10000);
  EXPECT_EQ(started(6), want);
  cmd->request(make_msg(MSG_STOP));
}

TEST_F(Modes, RepeatDiscAndRepeatTrack) {
  start();
  cmd->request(make_msg(MSG_PLAY, 3, 4));
  ASSERT_EQ(started(1), std::vector<int>{34});
  cmd->request(make_msg(MSG_REPEAT_DISC));
  EXPECT_EQ(started(3), (std::vector<int>{35, 31, 32}));
  cmd->request(make_msg(MSG_REPEAT_TRACK));
  std::vector<int> again = started(4);
  ASSERT_EQ(again.size(), 4u);
  // The track that plays when the mode changes repeats.
  EXPECT_EQ(again[1], again[2]);
  EXPECT_EQ(again[2], again[3]);
  EXPECT_EQ(again[1] / 10, 3);
  cmd->request(make_msg(MSG_STOP));
}

// Consecutive previous steps walk the random order backwards, across its
// wrap, as the head unit's reverse search expects; over all discs they pass
// over discs that keep bookmarks, as the next steps do.
TEST_F(Modes, PreviousStepsWalkTheRandomOrderBackwards) {
  drive.write_playlist(2, {"/dos/m/d2t1.mp3", "/dos/m/d2t2.mp3"}, "bookmark=on\n");
  start("1");
  cmd->request(make_msg(MSG_SET_POSITION, 1, 1));
  for (int32_t mode : {MSG_RANDOM_DISC, MSG_RANDOM_ALL}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(cmd->request(make_msg(mode, 77)).status, STATUS_DONE);
    size_t n = mode == MSG_RANDOM_DISC ? 5 : 10;  // discs 1 and 3 when over all
    auto step = [&](int32_t dir) {
      Message m = cmd->request(make_msg(MSG_NEXT_TRACK, 0, dir));
      return m.disc * 10 + m.track;
    };
    std::vector<int> forward;
    for (size_t i = 0; i < n; ++i) forward.push_back(step(1));
    std::vector<int> backward;
    for (size_t i = 0; i < 2 * n; ++i) backward.push_back(step(-1));
    // From the last entry stepped to: the one before it, and so on around.
    std::vector<int> want;
    for (size_t i = 0; i < 2 * n; ++i) want.push_back(forward[(2 * n + n - 2 - i) % n]);
    EXPECT_EQ(backward, want);
    for (int e : forward) EXPECT_NE(e / 10, 2) << "a disc that keeps bookmarks";
    std::vector<int> sorted = forward;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end()) << "one round, no repeats";
  }
}

TEST_F(Modes, NextTrackQuery) {
  start("1");
  cmd->request(make_msg(MSG_PLAY, 2, 5));
  ASSERT_EQ(started(1), std::vector<int>{25});
  Message next = cmd->request(make_msg(MSG_NEXT_TRACK, 0, 1));
  EXPECT_EQ(next.disc * 10 + next.track, 21);  // wraps within the disc
  cmd->request(make_msg(MSG_SET_POSITION, 2, 1));
  Message prev = cmd->request(make_msg(MSG_NEXT_TRACK, 0, -1));
  EXPECT_EQ(prev.disc * 10 + prev.track, 25);
  cmd->request(make_msg(MSG_STOP));
}

TEST_F(Playback, BookmarkDiscResumesAndRestartsAfterItFinished) {
  drive.write_track("/dos/m/a.mp3", 600, "no_report\n");
  drive.write_track("/dos/m/b.mp3", 600, "no_report\n");
  drive.write_track("/dos/m/x.mp3", 600, "no_report\n");
  drive.write_playlist(1, {"/dos/m/a.mp3", "/dos/m/b.mp3"}, "bookmark=on\n");
  drive.write_playlist(2, {"/dos/m/x.mp3"});
  // Stored bookmark: track 2 at 33 s.
  drive.write("/dos/data/Profiles/Default/p0.bmk", std::string("\x02\0\0\0\x21\0\0\0", 8));
  start("1");
  cmd->request(make_msg(MSG_PLAY, 2, 1));  // the first play never looks for bookmarks
  cmd->request(make_msg(MSG_PLAY, 1, 1));
  // (The first player may be stopped before it wrote its line.)
  EXPECT_TRUE(eventually([&] {
    std::vector<std::string> l = command_lines();
    return !l.empty() && l.back() == "/dos/m/b.mp3\t33";
  }));
  Message st = cmd->request(make_msg(MSG_STATUS));
  EXPECT_EQ(st.track, 2);
  EXPECT_EQ(st.seconds, 33);
  // Stopping writes where it stood.
  cmd->request(make_msg(MSG_SET_TIME, 0, 0, 47));
  cmd->request(make_msg(MSG_STOP));
  EXPECT_TRUE(eventually([&] {
    return drive.read("/dos/data/Profiles/Default/p0.bmk") == std::string("\x02\0\0\0\x2f\0\0\0", 8);
  }));
}

TEST_F(Playback, FinishedBookmarkDiscStartsAgainFromTrackOne) {
  drive.write_track("/dos/m/a.mp3", 1);
  drive.write_track("/dos/m/b.mp3", 1);
  drive.write_track("/dos/m/x.mp3", 600, "no_report\n");
  drive.write_playlist(1, {"/dos/m/a.mp3", "/dos/m/b.mp3"}, "bookmark=on\n");
  drive.write_playlist(2, {"/dos/m/x.mp3"});
  start();
  cmd->request(make_msg(MSG_PLAY, 2, 1));
  cmd->request(make_msg(MSG_PLAY, 1, 1));
  // a, b, then disc 2: the end of disc 1 reset its bookmark to track 1.
  ASSERT_EQ(positions(take_starts(1)), "0:2/1 ");
  EXPECT_EQ(positions(take_starts(3)), "0:1/1 0:1/2 0:2/1 ");
  EXPECT_TRUE(eventually([&] {
    return drive.read("/dos/data/Profiles/Default/p0.bmk") == std::string("\x01\0\0\0\0\0\0\0", 8);
  }));
  cmd->request(make_msg(MSG_PLAY, 1, 2));
  EXPECT_EQ(positions(take_starts(1)), "0:1/1 ");
  EXPECT_TRUE(eventually([&] { return command_lines().back() == "/dos/m/a.mp3\t0"; }));
  cmd->request(make_msg(MSG_STOP));
}

TEST_F(Playback, StartupSoundPlaysFirstAndTheDiscFollows) {
  drive.write_track("/dos/s/hello.wav", 1);
  drive.write_track("/dos/m/a.mp3", 600, "no_report\n");
  drive.write_track("/dos/m/b.mp3", 600, "no_report\n");
  drive.write_playlist(1, {"/dos/m/a.mp3", "/dos/m/b.mp3"});
  drive.write_settings("startup_sound=/dos/s/hello.wav\n");
  start();
  cmd->request(make_msg(MSG_PLAY, 1, 2, 20));
  EXPECT_TRUE(eventually([&] { return command_lines().size() == 2; }));
  EXPECT_EQ(command_lines(), (std::vector<std::string>{"/dos/s/hello.wav\t0", "/dos/m/b.mp3\t20"}));
  cmd->request(make_msg(MSG_STOP));
}

TEST_F(Playback, MultiTrackFileStartsAtItsOffsetAndCrossesOnce) {
  drive.write_track("/dos/m/long.mp3", 20);
  drive.write_playlist(1, {"/dos/m/long.mp3\t0\t10", "/dos/m/long.mp3\t10\t20"});
  start("20");
  cmd->request(make_msg(MSG_PLAY, 1, 2));
  // Track 2 starts at its offset; then the disc starts over: track 1 plays
  // the file through and the crossing into track 2 sends one event.
  EXPECT_EQ(positions(take_events(4)), "0:1/2 0:1/1 0:1/2 0:1/1 ");
  std::vector<std::string> lines = command_lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "/dos/m/long.mp3\t10\t20");
  EXPECT_EQ(lines[1], "/dos/m/long.mp3\t0\t20");
  cmd->request(make_msg(MSG_STOP));
}

}  // namespace
