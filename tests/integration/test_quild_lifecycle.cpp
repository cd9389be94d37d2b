// quild's life as users meet it: a loop that no client can hang, one
// daemon per socket, and an end that leaves no player, socket or waiting
// client behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <memory>
#include <string>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/daemon_test.h"

namespace {

bool process_gone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

// How many sockets a process holds open.
int sockets_of(pid_t pid) {
  std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  int n = 0;
  for (int fd = 0; fd < 1024; ++fd) {
    char target[256];
    ssize_t len = readlink((dir + "/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
    if (len <= 0) continue;
    target[len] = '\0';
    if (std::string(target).rfind("socket:", 0) == 0) ++n;
  }
  return n;
}

class Lifecycle : public DaemonTest {
 protected:
  // The one running player (a child of quild that is neither the bookmark
  // writer nor a started program; these tests start neither while playing).
  pid_t player() const {
    std::vector<pid_t> c = quild->children();
    return c.size() == 1 ? c[0] : -1;
  }
  // A bystander's request is answered (a loop that hangs would leave it
  // waiting until the request's own deadline).
  void bystander_is_answered(Conn& bystander) {
    Message r = bystander.request(make_msg(MSG_GET_NUM_DISCS));
    EXPECT_EQ(r.msg_id, MSG_GET_NUM_DISCS);
    EXPECT_EQ(r.status, STATUS_DONE);
  }
};

// A provider re-registers its disc just when another client's question
// about that disc makes quild ask it: its registration is no answer, and
// it still gets its reply afterwards.
TEST_F(Lifecycle, AProviderRequestCrossingItsQueryHangsNobody) {
  start();
  Conn provider, user, bystander;
  ASSERT_EQ(provider.request(make_msg(MSG_REGISTER_DISC, 0, 3, 0, 0, "Stream")).disc, 1);
  Message ask = make_msg(MSG_GET_TRACK_TITLE, 1, 2);
  ASSERT_TRUE(user.send_bytes(&ask, sizeof ask));
  // The registration leaves only once quild's query is on its way, so
  // quild always gets it while it waits for the answer (a slow machine
  // could otherwise deliver the registration first).
  pollfd pf{provider.fd(), POLLIN, 0};
  ASSERT_EQ(poll(&pf, 1, 3000), 1);
  Message again = make_msg(MSG_REGISTER_DISC, 1, 4, 0, 0, "Stream again");
  ASSERT_TRUE(provider.send_bytes(&again, sizeof again));
  // A provider answers the queries it gets while it waits for its reply.
  Message q;
  ASSERT_TRUE(provider.read(&q));
  ASSERT_EQ(q.msg_id, MSG_PROVIDER_GET_TITLE);
  Message a = make_msg(MSG_PROVIDER_GET_TITLE, 0, 0, 0, 0, "Live Song");
  ASSERT_TRUE(provider.send_bytes(&a, sizeof a));
  ASSERT_TRUE(user.read(&q));
  EXPECT_STREQ(q.text, "Live Song");
  ASSERT_TRUE(provider.read(&q));
  EXPECT_EQ(q.msg_id, MSG_REGISTER_DISC);
  EXPECT_EQ(q.status, STATUS_DONE);
  EXPECT_EQ(q.disc, 1);
  bystander_is_answered(bystander);
  EXPECT_EQ(user.request(make_msg(MSG_GET_NUM_TRACKS, 1)).track, 4);
  EXPECT_STREQ(user.request(make_msg(MSG_GET_DISC_NAME, 1)).text, "Stream again");
}

// While quild waits for a provider, the player ends, an event client goes
// and a silent client connects: in the next pass the event client is
// closed while the player's end is handled, the newcomer gets its
// descriptor, and select() still says that descriptor is readable.
TEST_F(Lifecycle, AStaleReadinessAfterAClientWentHangsNobody) {
  drive.write_track("/dos/m/a.mp3", 100000);
  drive.write_track("/dos/m/b.mp3", 100000);
  drive.write_playlist(1, {"/dos/m/a.mp3", "/dos/m/b.mp3"});
  start();
  Conn bystander, provider, user;
  std::unique_ptr<Conn> leaving(new Conn);
  user.register_pid(1001);
  leaving->register_pid(2002);
  leaving->enable_events();
  ASSERT_EQ(provider.request(make_msg(MSG_REGISTER_DISC, 0, 1, 0, 0, "Stream")).disc, 2);
  user.request(make_msg(MSG_PLAY, 1, 1));
  ASSERT_TRUE(players_started(1));
  Message m;
  ASSERT_TRUE(leaving->read(&m));  // the start event
  pid_t first = player();
  ASSERT_GT(first, 0);

  Message ask = make_msg(MSG_GET_TRACK_FILE, 2, 1);
  ASSERT_TRUE(user.send_bytes(&ask, sizeof ask));
  Message q;
  ASSERT_TRUE(provider.read(&q));  // quild now waits for the answer
  kill(first, SIGKILL);
  leaving.reset();
  Conn newcomer;  // connects and says nothing
  ASSERT_TRUE(newcomer.ok());
  usleep(200000);
  Message a = make_msg(MSG_PROVIDER_GET_FILE, 0, 0, 0, 0, "/dos/live.mp3");
  ASSERT_TRUE(provider.send_bytes(&a, sizeof a));
  ASSERT_TRUE(user.read(&q));
  EXPECT_STREQ(q.text, "/dos/live.mp3");
  bystander_is_answered(bystander);
  EXPECT_TRUE(players_started(2)) << "the next track started";
  EXPECT_EQ(newcomer.request(make_msg(MSG_GET_NUM_DISCS)).disc, 2);
  user.request(make_msg(MSG_STOP));
}

TEST_F(Lifecycle, ASecondQuildOnTheSameSocketIsRefused) {
  start();
  QuildProcess second(drive.dir());
  int st = second.wait_exit(10000);
  ASSERT_NE(st, -1) << "the second quild did not give up";
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 1);
  EXPECT_NE(second.output().find("another quild already answers on /tmp/quilsock"), std::string::npos)
      << second.output();
  EXPECT_EQ(Conn().request(make_msg(MSG_GET_NUM_DISCS)).status, STATUS_DONE);
  EXPECT_TRUE(quild->running());
}

// Quitting by request or by SIGTERM: the player is stopped and reaped, a
// bookmark write under way finishes, no process keeps the socket (not even
// the idle child of a started program that failed its check), clients see
// the end at once and the socket file is gone.
TEST_F(Lifecycle, QuitLeavesNoPlayerNoSocketAndNoWaitingClient) {
  for (bool by_signal : {false, true}) {
    SCOPED_TRACE(by_signal ? "SIGTERM" : "MSG_QUIT");
    Drive d;
    sim_log = d.dir() + "/sim.log";
    d.write_track("/dos/m/a.mp3", 100000);
    d.write_track("/dos/m/b.mp3", 100000);
    d.write_playlist(1, {"/dos/m/a.mp3"}, "bookmark=on\n");
    d.write_playlist(2, {"/dos/m/b.mp3"});
    d.write("/dos/unsigned", "#!/bin/sh\nsleep 100\n");
    d.install_exec_ini("startprog=/dos/unsigned\n");
    start();
    ASSERT_TRUE(eventually([&] { return d.read("/dos/ucdlog.log") == "main: ERR0000\n"; }));
    std::vector<pid_t> idle = quild->children();
    ASSERT_EQ(idle.size(), 1u);
    Conn c, watcher;
    c.request(make_msg(MSG_PLAY, 2, 1));  // the first play never reads bookmarks
    c.request(make_msg(MSG_PLAY, 1, 1));
    c.request(make_msg(MSG_SET_TIME, 0, 0, 42));
    c.request(make_msg(MSG_STOP));  // the bookmark writer runs for 5 s
    c.request(make_msg(MSG_PLAY, 2, 1));
    ASSERT_TRUE(eventually([&] { return quild->children().size() == 3; }));
    std::vector<pid_t> now = quild->children();
    ASSERT_EQ(now.size(), 3u) << "idle child, bookmark writer, player";
    // The children that run no program of their own (the idle one, the
    // bookmark writer) keep neither the daemon's socket nor a client's.
    for (pid_t p : now) {
      EXPECT_TRUE(eventually([&] {
        bool runs_quild = read_file("/proc/" + std::to_string(p) + "/cmdline").find("quild") != std::string::npos;
        return !runs_quild || sockets_of(p) == 0;
      })) << p << " holds " << sockets_of(p) << " sockets";
    }

    if (by_signal)
      kill(quild->pid(), SIGTERM);
    else
      EXPECT_EQ(c.request(make_msg(MSG_QUIT)).status, STATUS_DONE);
    // The bookmark writer, which waits 5 s before it flushes the drive, is
    // told to stop waiting: quild is gone before those 5 s are over.
    int st = quild->wait_exit(4000);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0);
    EXPECT_TRUE(watcher.closed_by_peer(500));
    for (pid_t p : now) {
      if (p == idle[0]) continue;
      EXPECT_TRUE(eventually([&] { return process_gone(p); }, 1000)) << p;
    }
    EXPECT_EQ(d.read("/dos/data/Profiles/Default/p0.bmk"), std::string("\x01\0\0\0\x2a\0\0\0", 8));
    EXPECT_FALSE(d.exists("/tmp/quilsock"));
    EXPECT_FALSE(Conn().ok());
    kill(idle[0], SIGKILL);
  }
}

TEST_F(Lifecycle, QuitSavesWhereABookmarkDiscStood) {
  drive.write_track("/dos/m/a.mp3", 100000);
  drive.write_playlist(1, {"/dos/m/a.mp3"}, "bookmark=on\n");
  drive.write_playlist(2, {"/dos/m/a.mp3"});
  start();
  Conn c;
  c.request(make_msg(MSG_PLAY, 2, 1));
  c.request(make_msg(MSG_PLAY, 1, 1));
  c.request(make_msg(MSG_SET_TIME, 0, 0, 77));
  EXPECT_EQ(c.request(make_msg(MSG_QUIT)).status, STATUS_DONE);
  ASSERT_NE(quild->wait_exit(4000), -1);
  EXPECT_EQ(drive.read("/dos/data/Profiles/Default/p0.bmk"), std::string("\x01\0\0\0\x4d\0\0\0", 8));
}

TEST_F(Lifecycle, AMissingDriveOrKeyFileIsNamedWithThePathLookedFor) {
  struct Case {
    const char* what;
    std::string root;  // QUIL_ROOT for the daemon
    std::string remove;
    std::string says;
  } cases[] = {
      {"key file", drive.dir(), drive.path("/dos/pkeys2.e"),
       "quild: /dos/pkeys2.e is missing (looked for " + drive.path("/dos/pkeys2.e") + ")"},
      {"drive", drive.dir(), drive.path("/dos"),
       "quild: the drive /dos is not there (looked for " + drive.path("/dos") + ")"},
      {"device root", drive.dir() + "/nowhere", "",
       "quild: the device root " + drive.dir() + "/nowhere (QUIL_ROOT) does not exist"},
  };
  for (const Case& c : cases) {
    if (!c.remove.empty()) remove_tree(c.remove);
    QuildProcess q(drive.dir(), {"QUIL_ROOT=" + c.root});
    EXPECT_TRUE(eventually([&] { return q.output().find(c.says) != std::string::npos; }, 3000))
        << c.what << ": " << q.output();
    EXPECT_EQ(q.output().find("Corrupted"), std::string::npos) << c.what;
    EXPECT_TRUE(q.running()) << c.what << ": idle";
  }
}

}  // namespace
