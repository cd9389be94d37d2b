/*
 * Runs the quilctl binary as a child process against a FakeQuild and checks its exit status, its
 * standard output and its standard error. Quilctl forks and execs the program with both streams on
 * pipes, and finish() collects them under a ten-second limit before reaping the child. Each test
 * installs the fake daemon's answers before starting the child, which connects at once, then
 * compares what was printed with what the fake recorded. Exit status 2 marks usage errors, 1 marks
 * refusals and a missing or lost daemon, and 0 marks success.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "proto/message.h"
#include "tests/support/fake_quild.h"
#include "tests/support/launcher.h"
#include "tests/support/records.h"
#include "tests/support/temp_root.h"

namespace {

// QUIL_BINARY_DIR comes from the build; the path is made once, when statics are initialised.
const std::string QUILCTL = std::string(QUIL_BINARY_DIR) + "/tools/quilctl/quilctl";

// quilctl started with arguments; its output is collected by finish().
class Quilctl {
 public:
  // The pipes are close-on-exec so that the program run keeps only the copies that dup2 places on
  // descriptors 1 and 2, which dup2 leaves without the flag.
  explicit Quilctl(const std::vector<std::string>& args) {
    std::vector<std::string> argv = launch_argv(QUILCTL, args);
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      dup2(err[1], 2);
      exec_launched(argv);
      // Reached only if exec fails. _exit skips the atexit handlers and static destructors that
      // the forked copy of the test process would otherwise run.
      _exit(127);
    }
    // The parent must close its write ends; otherwise read would never return 0 after the child
    // exits, and finish would always run into its time limit.
    close(out[1]);
    close(err[1]);
    out_fd_ = out[0];
    err_fd_ = err[0];
  }

  // Waits for the end (killing it after 10 seconds); its exit status.
  int finish() {
    // A single deadline for the whole wait, with left recomputed on each pass: after 9.5 s, poll
    // waits at most 500 ms.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (out_fd_ >= 0 || err_fd_ >= 0) {
      int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      end - std::chrono::steady_clock::now())
                                      .count());
      pollfd p[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
      // A timeout or a poll error kills the child. The break leaves any open ends to be closed
      // below, and waitpid then reaps the killed child, so finish returns -1.
      if (left <= 0 || poll(p, 2, left) <= 0) {
        kill(pid_, SIGKILL);
        break;
      }
      // poll ignores entries whose fd is -1 and reports POLLHUP without being asked, so a closed
      // pipe still reaches drain, which then sees read return 0. The loop ends when both ends are
      // -1.
      drain(p[0], &out_fd_, &out);
      drain(p[1], &err_fd_, &err);
    }
    if (out_fd_ >= 0) close(out_fd_);
    if (err_fd_ >= 0) close(err_fd_);
    int st = 0;
    waitpid(pid_, &st, 0);
    // Death by a signal gives -1, which no exit status can equal.
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }

  std::string out, err;

 private:
  // One read of at most 4096 bytes for each readiness. Both end of file (0) and an error (-1)
  // close the end and set it to -1 so that later polls skip it.
  static void drain(const pollfd& p, int* fd, std::string* to) {
    if (*fd < 0 || !p.revents) return;
    char buf[4096];
    ssize_t n = read(*fd, buf, sizeof buf);
    if (n > 0) {
      to->append(buf, static_cast<size_t>(n));
    } else {
      close(*fd);
      *fd = -1;
    }
  }

  pid_t pid_ = -1;
  int out_fd_ = -1, err_fd_ = -1;
};

// The play state goes into param and the text (a file path in these tests) last, unlike make_msg's
// order.
Message status_record(int32_t param, int32_t disc, int32_t track, int32_t seconds,
                      const char* text = "") {
  return make_msg(MSG_STATUS, disc, track, seconds, param, text);
}

// Waits until a connection has registered for events and then with its
// pid: the client has sent the last request of its set-up, and its answer
// went out before anything sent from now on. (Registered for events alone,
// the client may still wait for the answer to its pid registration; an
// event sent then would be taken for that answer, and a daemon that goes
// then fails the set-up instead of a running watch.)
bool has_event_client(const FakeQuild& quild) {
  // 500 tries of 10 ms give up after about five seconds.
  for (int i = 0; i < 500; ++i) {
    for (const FakeQuild::Client& c : quild.clients())
      if (c.events == 1 && c.pid_tag != 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// SetUp stops each test early with a clear message when the binary was not built. root gives each
// test its own TempRoot.
class QuilctlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(access(QUILCTL.c_str(), X_OK), 0) << "build the quilctl target first: " << QUILCTL;
  }
  TempRoot root;
};

TEST_F(QuilctlTest, UsageErrorsExitTwoBeforeConnecting) {
  // Each case has a wrong count or value. No FakeQuild runs here, so a client that tried to
  // connect would exit 1 (as in DaemonNotRunning); exit 2 shows it rejected the arguments first.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"bogus"},
      {"play"},
      {"play", "x"},
      {"play", "1", "2", "3", "4"},
      {"mode", "repeat-disc", "5"},
      {"mode", "sideways"},
      {"seek", "10"},
      {"seek", "+x"},
      {"browse", "colours"},
      {"announce", "maybe"},
      {"watch", "--count", "0"},
      {"file", "/dos/a.mp3", "soon"},
  };
  for (const auto& args : cases) {
    std::string shown;
    for (const std::string& a : args) shown += a + " ";
    SCOPED_TRACE(shown);
    Quilctl q(args);
    EXPECT_EQ(q.finish(), 2);
    EXPECT_NE(q.err.find("quilctl: "), std::string::npos) << q.err;
    EXPECT_TRUE(q.out.empty());
  }
}

TEST_F(QuilctlTest, DaemonNotRunning) {
  Quilctl q({"status"});
  EXPECT_EQ(q.finish(), 1);
  EXPECT_NE(q.err.find("cannot connect to quild at /tmp/quilsock"), std::string::npos) << q.err;
  EXPECT_NE(q.err.find("is it running?"), std::string::npos) << q.err;
  EXPECT_TRUE(q.out.empty());
}

// These answers feed the status lines: 185 seconds shows as 3:05, 65 as 1:05, and browse param 3
// shows as "browse albums".
TEST_F(QuilctlTest, StatusLines) {
  FakeQuild quild;
  quild.answer(MSG_GET_TRACK_TITLE, STATUS_DONE, [](Message& m) { msg_set_text(&m, "Intro"); });
  quild.answer(MSG_GET_TRACK_ARTIST, STATUS_DONE, [](Message& m) { msg_set_text(&m, "Band"); });
  quild.answer(MSG_GET_TRACK_LENGTH, STATUS_DONE, [](Message& m) { m.seconds = 185; });
  quild.answer(MSG_GET_MODE, STATUS_DONE, [](Message& m) { m.param = MODE_RANDOM_ALL; });
  quild.answer(MSG_GET_BROWSE_MODE, STATUS_DONE, [](Message& m) { m.param = 3; });
  struct Case {
    Message status;
    const char* line;
  } cases[] = {
      {status_record(PLAYSTATE_DISC, 2, 3, 12), "playing disc 2 track 3 at 0:12 of 3:05  Band - Intro\n"},
      {status_record(PLAYSTATE_FILE, -1, -1, 65, "/dos/x.mp3"), "file /dos/x.mp3 at 1:05\n"},
      {status_record(PLAYSTATE_STOPPED, 2, 3, 0), "stopped\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Message reply = c.status;
    // reply is captured by value because c is the loop variable and changes on the next pass.
    quild.on(MSG_STATUS, [reply](Message& m) {
      m = reply;
      return FakeQuild::Reply::send;
    });
    Quilctl q({"status"});
    EXPECT_EQ(q.finish(), 0) << q.err;
    EXPECT_EQ(q.out, std::string(c.line) + "mode random-all, browse albums\n");
  }
}

TEST_F(QuilctlTest, CommandsSendTheirRequests) {
  FakeQuild quild;
  // Nine discs and nine tracks let every case below pass the range checks. next is answered with
  // disc 4 track 7, which quilctl then plays.
  quild.answer(MSG_GET_NUM_DISCS, STATUS_DONE, [](Message& m) { m.disc = 9; });
  quild.answer(MSG_GET_NUM_TRACKS, STATUS_DONE, [](Message& m) { m.track = 9; });
  quild.answer(MSG_NEXT_TRACK, STATUS_DONE, [](Message& m) {
    m.disc = 4;
    m.track = 7;
  });
  struct Case {
    std::vector<std::string> args;
    int32_t id;
    int32_t disc, track, seconds;
  } cases[] = {
      {{"play", "2", "3", "40"}, MSG_PLAY, 2, 3, 40},
      {{"play", "5"}, MSG_PLAY, 5, 1, 0},
      {{"next"}, MSG_PLAY, 4, 7, 0},
      {{"mode", "random-all", "1234"}, MSG_RANDOM_ALL, 1234, 0, 0},
      {{"seek", "+30"}, MSG_PLAY, 2, 3, 70},
      {{"seek", "-90"}, MSG_PLAY, 2, 3, 0},
      {{"mode", "repeat-track"}, MSG_REPEAT_TRACK, 0, 0, 0},
      {{"browse", "albums"}, MSG_BROWSE_ALBUMS, 0, 0, 0},
      {{"announce", "off"}, MSG_ANNOUNCE_OFF, 0, 0, 0},
      {{"file", "/dos/a.mp3", "-1"}, MSG_PLAY_FILE, 0, 0, -1},
  };
  // Every case sees disc 2 track 3 at second 40: "seek +30" sends 70, and "seek -90" would give
  // -50 but sends 0.
  quild.on(MSG_STATUS, [](Message& m) {
    m = status_record(PLAYSTATE_DISC, 2, 3, 40);
    return FakeQuild::Reply::send;
  });
  // The file command looks for the file under the root before asking quild, so it must exist.
  root.write("/dos/a.mp3", "music");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    Quilctl q(c.args);
    EXPECT_EQ(q.finish(), 0) << q.err;
    // Requests pile up across cases, so back() is this case's request.
    std::vector<Message> sent = quild.requests(c.id);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().disc, c.disc);
    EXPECT_EQ(sent.back().track, c.track);
    EXPECT_EQ(sent.back().seconds, c.seconds);
  }
  // prev asks for the track before the current one.
  Quilctl q({"prev"});
  EXPECT_EQ(q.finish(), 0) << q.err;
  EXPECT_EQ(quild.requests(MSG_NEXT_TRACK).back().track, -1);

  // Without a seed random-disc picks one and says which.
  Quilctl seeded({"mode", "random-disc"});
  EXPECT_EQ(seeded.finish(), 0) << seeded.err;
  int32_t seed = quild.requests(MSG_RANDOM_DISC).back().disc;
  EXPECT_NE(seeded.out.find("(seed " + std::to_string(seed) + ")"), std::string::npos) << seeded.out;

  // From here on PLAY is refused. "play 9" must report track 1, the default track, and exit 1.
  quild.answer(MSG_PLAY, STATUS_REFUSED);
  Quilctl refused({"play", "9"});
  EXPECT_EQ(refused.finish(), 1);
  EXPECT_NE(refused.err.find("refused to play disc 9 track 1"), std::string::npos) << refused.err;
}

TEST_F(QuilctlTest, RefusesPositionsAndFilesThatAreNotThere) {
  FakeQuild quild;
  // Four discs; disc 1 has 12 tracks and the others none. Every track lasts 200 s (3:20), and the
  // player is at disc 1 track 2 second 10, so "seek +500" aims at 510.
  quild.answer(MSG_GET_NUM_DISCS, STATUS_DONE, [](Message& m) { m.disc = 4; });
  quild.answer(MSG_GET_NUM_TRACKS, STATUS_DONE, [](Message& m) { m.track = m.disc == 1 ? 12 : 0; });
  quild.answer(MSG_GET_TRACK_LENGTH, STATUS_DONE, [](Message& m) { m.seconds = 200; });
  quild.on(MSG_STATUS, [](Message& m) {
    m = status_record(PLAYSTATE_DISC, 1, 2, 10);
    return FakeQuild::Reply::send;
  });
  struct Case {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"play", "99"}, "there is no disc 99 (quild has 4)"},
      {{"play", "5"}, "there is no disc 5 (quild has 4)"},
      {{"play", "1", "99"}, "disc 1 has no track 99 (it has 12)"},
      {{"play", "2"}, "disc 2 has no track 1 (it has 0)"},
      {{"file", "/dos/none.mp3"}, "no file /dos/none.mp3 (looked for " },
      {{"play", "1", "2", "9999"}, "disc 1 track 2 lasts 3:20: second 9999 is past its end"},
      {{"seek", "+500"}, "disc 1 track 2 lasts 3:20: second 510 is past its end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    Quilctl q(c.args);
    EXPECT_EQ(q.finish(), 1);
    EXPECT_NE(q.err.find(c.error), std::string::npos) << q.err;
  }
  // Each refusal came from quilctl's own checks, before any play request was sent.
  EXPECT_TRUE(quild.requests(MSG_PLAY).empty());
  EXPECT_TRUE(quild.requests(MSG_PLAY_FILE).empty());
  // The disc bound is inclusive: disc 4 of 4 passes.
  Quilctl fine({"play", "4", "0"});
  EXPECT_EQ(fine.finish(), 0) << fine.err;
}

TEST_F(QuilctlTest, ChangesPrintTheNewState) {
  FakeQuild quild;
  // The answers are echoed in the confirmations: browse param 1 reads "artists", and the 7 discs
  // appear in the browse and reload lines.
  quild.answer(MSG_GET_MODE, STATUS_DONE, [](Message& m) { m.param = MODE_REPEAT_DISC; });
  quild.answer(MSG_GET_BROWSE_MODE, STATUS_DONE, [](Message& m) { m.param = 1; });
  quild.answer(MSG_GET_NUM_DISCS, STATUS_DONE, [](Message& m) { m.disc = 7; });
  struct Case {
    std::vector<std::string> args;
    const char* out;
  } cases[] = {
      {{"mode", "repeat-disc"}, "mode repeat-disc\n"},
      {{"browse", "artists"}, "browse artists (7 discs)\n"},
      {{"announce", "on"}, "announcements on\n"},
      {{"reload"}, "library reloaded: 7 discs\n"},
      {{"stop"}, "stopped\n"},
      {{"quit"}, "quild quits\n"},
  };
  quild.on(MSG_STATUS, [](Message& m) {
    m = status_record(PLAYSTATE_STOPPED, 1, 1, 0);
    return FakeQuild::Reply::send;
  });
  for (const Case& c : cases) {
    Quilctl q(c.args);
    EXPECT_EQ(q.finish(), 0) << q.err;
    EXPECT_EQ(q.out, c.out);
  }
  Quilctl v({"--version"});
  EXPECT_EQ(v.finish(), 0);
  // rfind from position 0 returns 0 only when out starts with "quilctl ".
  EXPECT_EQ(v.out.rfind("quilctl ", 0), 0u) << v.out;
}

TEST_F(QuilctlTest, DiscsAndTracks) {
  FakeQuild quild;
  // Disc 1 has one track and disc 2 has two. Lengths are 60 * track + 5, so track 1 shows 1:05 and
  // track 2 shows 2:05. The status puts the player at disc 2 track 2, which the '*' marks in both
  // listings.
  quild.answer(MSG_GET_NUM_DISCS, STATUS_DONE, [](Message& m) { m.disc = 2; });
  quild.answer(MSG_GET_NUM_TRACKS, STATUS_DONE, [](Message& m) { m.track = m.disc == 1 ? 1 : 2; });
  quild.answer(MSG_GET_DISC_NAME, STATUS_DONE,
               [](Message& m) { msg_set_text(&m, m.disc == 1 ? "Morning" : "Evening"); });
  quild.answer(MSG_GET_TRACK_TITLE, STATUS_DONE,
               [](Message& m) { msg_set_text(&m, ("Song " + std::to_string(m.track)).c_str()); });
  quild.answer(MSG_GET_TRACK_ARTIST, STATUS_DONE, [](Message& m) { msg_set_text(&m, "Band"); });
  quild.answer(MSG_GET_TRACK_LENGTH, STATUS_DONE, [](Message& m) { m.seconds = 60 * m.track + 5; });

  quild.answer(MSG_GET_TRACK_ALBUM, STATUS_DONE,
               [](Message& m) { msg_set_text(&m, m.disc == 1 ? "Dawn" : "Dusk"); });
  quild.on(MSG_STATUS, [](Message& m) {
    m = status_record(PLAYSTATE_DISC, 2, 2, 10);
    return FakeQuild::Reply::send;
  });

  Quilctl discs({"discs"});
  EXPECT_EQ(discs.finish(), 0) << discs.err;
  EXPECT_EQ(discs.out, "  1  Morning  (1 track)\n* 2  Evening  (2 tracks)\n");

  Quilctl tracks({"tracks", "2"});
  EXPECT_EQ(tracks.finish(), 0) << tracks.err;
  EXPECT_EQ(tracks.out, "  1    1:05  Band - Song 1\n* 2    2:05  Band - Song 2\n");

  // find looks at titles, artists and albums, in any case.
  const struct {
    std::vector<std::string> args;
    int status;
    const char* out;
  } finds[] = {
      {{"find", "song 2"}, 0, "disc 2 track 2  Band - Song 2  (Dusk)\n"},
      {{"find", "DAWN"}, 0, "disc 1 track 1  Band - Song 1  (Dawn)\n"},
      {{"find", "band"}, 0,
       "disc 1 track 1  Band - Song 1  (Dawn)\ndisc 2 track 1  Band - Song 1  (Dusk)\n"
       "disc 2 track 2  Band - Song 2  (Dusk)\n"},
      {{"find", "polka"}, 1, "nothing holds \"polka\"\n"},
  };
  for (const auto& f : finds) {
    Quilctl q(f.args);
    EXPECT_EQ(q.finish(), f.status) << f.args[1];
    EXPECT_EQ(q.out, f.out) << f.args[1];
  }

  Quilctl none({"tracks", "3"});
  EXPECT_EQ(none.finish(), 1);
  EXPECT_NE(none.err.find("no disc 3"), std::string::npos) << none.err;
}

TEST_F(QuilctlTest, WatchPrintsEventsUntilTheCount) {
  FakeQuild quild;
  quild.answer(MSG_GET_TRACK_TITLE, STATUS_DONE, [](Message& m) { msg_set_text(&m, "Intro"); });
  quild.on(MSG_STATUS, [](Message& m) {
    m = status_record(PLAYSTATE_STOPPED, 1, 1, 0);
    return FakeQuild::Reply::send;
  });
  Quilctl q({"watch", "--count", "3"});
  ASSERT_TRUE(has_event_client(quild));
  // The four events must print as three lines after the first "stopped", which comes from the
  // status query at start: the MSG_RELAY copy of a status is neither printed nor counted toward
  // --count 3.
  Message not_status = status_record(PLAYSTATE_DISC, 1, 1, 0);
  not_status.msg_id = MSG_RELAY;
  for (const Message& m : {status_record(PLAYSTATE_DISC, 1, 2, 0), not_status,
                           status_record(PLAYSTATE_FILE, -1, -1, 3, "/dos/tts/beep3.wav"),
                           status_record(PLAYSTATE_STOPPED, 1, 2, 0)})
    ASSERT_EQ(quild.send_events(m), 1);
  EXPECT_EQ(q.finish(), 0) << q.err;
  EXPECT_EQ(q.out,
            "stopped\n"
            "playing disc 1 track 2 at 0:00  Intro\n"
            "file /dos/tts/beep3.wav at 0:03\n"
            "stopped\n");
}

TEST_F(QuilctlTest, WatchEndsWhenTheDaemonGoes) {
  FakeQuild quild;
  Quilctl q({"watch"});
  ASSERT_TRUE(has_event_client(quild));
  // Closing every connection must end the watch with exit 1 rather than leave it waiting.
  quild.drop_clients();
  EXPECT_EQ(q.finish(), 1);
  EXPECT_NE(q.err.find("lost the connection"), std::string::npos) << q.err;
}

}  // namespace
