// A soak of the whole road: the simulated head unit sends a mix of requests
// as fast as the link takes them while quild plays short tracks, for
// QUIL_SOAK_SECONDS (default 10). Every request is answered (or asked again
// when a collision on the line cost its answer), every track change reaches
// the head unit once (or shows as blocked by a collision, which the uC sees
// and mends with a SYNC request), and neither daemon grows in descriptors
// or memory. The figures are printed for the record.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fstream>

#include "tests/integration/ucd_rig.h"
#include "tests/support/records.h"
#include "ucd/packets/packet_types.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Usage {
  int fds = 0;
  long rss_kib = 0;
};

Usage usage(pid_t pid) {
  Usage u;
  std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) u.fds += e->d_name[0] != '.';
    closedir(d);
  }
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) u.rss_kib = strtol(line.c_str() + 6, nullptr, 10);
  return u;
}

struct Request {
  int type;
  std::vector<uint8_t> payload;
  int answer;
};

TEST(UcdSoak, RequestsAndTrackChangesForAWhile) {
  const char* env = getenv("QUIL_SOAK_SECONDS");
  const int seconds = env ? atoi(env) : 10;
  UcdRig rig;
  const int discs = 4, tracks = 4;
  for (int d = 1; d <= discs; ++d) {
    std::vector<std::string> lines = {"#Disc " + std::to_string(d)};
    for (int t = 1; t <= tracks; ++t) {
      std::string file = "/dos/m/" + std::to_string(d) + "-" + std::to_string(t) + ".mp3";
      rig.drive.write_track(file, 1);
      lines.push_back(file);
    }
    rig.drive.write_playlist(d, lines, "playlist_title=Soak disc " + std::to_string(d) + "\n");
  }
  ASSERT_TRUE(rig.start_quild({"QUIL_SIM_SPEED=8"}));
  ASSERT_TRUE(rig.start_ucd({}, {"DEBUG_LEVEL=0"}));
  Conn observer;
  observer.register_pid(4242);
  observer.enable_events();
  rig.hu.hello(true);
  ASSERT_TRUE(rig.hu.send(QUERY_TOTAL_DISCS));
  ASSERT_TRUE(rig.hu.expect(TOTAL_DISCS, 2000));

  const Request mix[] = {
      {QUERY_TOTAL_DISCS, {}, TOTAL_DISCS},   {QUERY_TOTAL_TRACKS, {0, 2}, TOTAL_TRACKS},
      {DIRECT_TRACK_TEXT, {0, 3, 0, 1}, TEXT}, {DIRECT_DISC_TEXT, {0, 4}, TEXT},
      {REQ_TRACK_LENGTH, {0, 2, 0, 3}, TRACK_LENGTH}, {SYNC_REQUEST, {}, SYNC},
      {PING, {}, PONG},
  };
  // Measured stopped, once a player ran (quild keeps the verified player
  // open), as at the end.
  ASSERT_TRUE(rig.hu.send(PLAY, {0, 1, 0, 1, 0, 0}));
  rig.hu.pump(300);
  ASSERT_TRUE(rig.hu.send(STOP));
  rig.hu.pump(300);
  Usage quild0 = usage(rig.quild->pid()), ucd0 = usage(rig.ucd->pid());
  // From the start of the track asked for (quild tells the observer, not
  // ucd, which asked), every start is a change the head unit must hear of.
  Message drained;
  while (observer.read(&drained, 0)) {
  }
  ASSERT_TRUE(rig.hu.send(PLAY, {0, 1, 0, 1, 0, 0}));
  rig.hu.playing(1, 1);
  bool first = false;
  while (!first && observer.read(&drained, 2000))
    first = drained.msg_id == MSG_STATUS && drained.param == PLAYSTATE_DISC && drained.disc == 1 &&
            drained.track == 1;
  ASSERT_TRUE(first);
  const int told_before = rig.hu.changes();
  long requests = 0, retries = 0, starts = 0, sync_requests = 0;
  int last_disc = 1, last_track = 1;
  unsigned seed = 7;
  auto deadline = Clock::now() + std::chrono::seconds(seconds);
  auto count_starts = [&] {
    Message m;
    while (observer.read(&m, 0))
      if (m.msg_id == MSG_STATUS && m.param == PLAYSTATE_DISC && m.disc > 0) {
        ++starts;
        last_disc = m.disc, last_track = m.track;
      }
  };
  while (Clock::now() < deadline) {
    seed = seed * 1103515245u + 12345u;
    const Request& r = mix[(seed >> 16) % (sizeof mix / sizeof mix[0])];
    bool answered = false;
    for (int attempt = 0; attempt < 5 && !answered; ++attempt) {
      if (attempt) ++retries;
      answered = rig.hu.send(r.type, r.payload) && rig.hu.expect(r.answer, 1000);
    }
    ASSERT_TRUE(answered) << "request " << requests << " of type " << r.type;
    ++requests;
    if (r.type == SYNC_REQUEST) ++sync_requests;
    count_starts();
  }
  rig.hu.pump(300);
  ASSERT_TRUE(rig.hu.send(STOP));
  rig.hu.pump(300);
  count_starts();
  // The player's own connection goes with it: wait until quild has seen it
  // close.
  eventually([&] { return usage(rig.quild->pid()).fds == quild0.fds; }, 2000);
  Usage quild1 = usage(rig.quild->pid()), ucd1 = usage(rig.ucd->pid());
  std::string log = rig.ucd_output();
  size_t blocked = 0;
  for (size_t at = log.find("EOT/EOD/ATC BLOCKED"); at != std::string::npos;
       at = log.find("EOT/EOD/ATC BLOCKED", at + 1))
    ++blocked;
  long changes = starts;
  long told = rig.hu.changes() - told_before;
  long lost = changes - told - static_cast<long>(blocked);
  long resyncs = rig.hu.seen(SYNC) - sync_requests;
  printf("soak of %d s: %ld requests, %ld asked again; %ld track changes, %ld told to the head unit, "
         "%zu blocked by collisions (%ld SYNCs told the position again), %ld lost\n",
         seconds, requests, retries, changes, told, blocked, resyncs, lost);
  printf("quild: %d descriptors and %ld KiB resident at the start, %d and %ld KiB at the end\n",
         quild0.fds, quild0.rss_kib, quild1.fds, quild1.rss_kib);
  printf("ucd:   %d descriptors and %ld KiB resident at the start, %d and %ld KiB at the end\n",
         ucd0.fds, ucd0.rss_kib, ucd1.fds, ucd1.rss_kib);
  EXPECT_GT(changes, seconds);  // tracks kept changing
  EXPECT_EQ(0, lost);
  EXPECT_LE(told, changes);  // none told twice
  if (blocked > 0) {
    EXPECT_GE(resyncs, 1);
  }
  // In order: the head unit's display ends where quild is.
  EXPECT_EQ(last_disc, rig.hu.disc());
  EXPECT_EQ(last_track, rig.hu.track());
  EXPECT_EQ(quild0.fds, quild1.fds);
  EXPECT_EQ(ucd0.fds, ucd1.fds);
#ifndef __SANITIZE_ADDRESS__  // the address sanitizer holds freed memory back
  EXPECT_LE(ucd1.rss_kib, ucd0.rss_kib + 64);
  EXPECT_LE(quild1.rss_kib, quild0.rss_kib + 256);
#endif
}

}  // namespace
