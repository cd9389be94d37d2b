// The player started by the real quild as its /dos/tunr: a disc of an MP3
// and a FLAC file that holds two tracks, whose second track quild only
// learns of through the player's position reports.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "tests/support/audio.h"
#include "tests/support/drive.h"
#include "tests/support/quild_process.h"

namespace {

TEST(PlayerUnderQuild, PlaysADiscAndReportsWhereItIs) {
  Drive drive;
  drive.install_player("/dos/tunr", binary_dir() + "/tools/quilplay/quilplay");
  make_dirs(drive.path("/dos/music"));
  make_tone(drive.path("/dos/music/one.mp3"), 1, 44100, "-C 128");
  make_tone(drive.path("/dos/music/long.flac"), 5);
  drive.write_playlist(1, {"/dos/music/one.mp3", "/dos/music/long.flac\t0\t0", "/dos/music/long.flac\t3\t0"});
  std::string out = drive.dir() + "/out.wav", trace = drive.dir() + "/trace";

  QuildProcess quild(drive.dir(), {"QUILPLAY_OUTPUT=wav:" + out, "QUILPLAY_TRACE=" + trace, "DEBUG_LEVEL=1"});
  ASSERT_TRUE(quild.wait_ready()) << quild.output();
  Conn cmd, events;
  cmd.register_pid(1001);
  events.register_pid(1002);
  events.enable_events();
  cmd.request(make_msg(MSG_STOP_AT_DISC_END));
  cmd.request(make_msg(MSG_PLAY, 1, 1));

  // Starts of tracks 1 and 2, the start of track 3 inside the file (at
  // second 3, from the player's report), then the stop at the disc's end.
  std::vector<int> tracks;
  bool stopped = false;
  Message m;
  while (!stopped && tracks.size() < 10 && events.read(&m, 10000)) {
    if (m.param == PLAYSTATE_STOPPED)
      stopped = true;
    else
      tracks.push_back(m.track);
  }
  EXPECT_EQ(tracks, (std::vector<int>{1, 2, 3})) << quild.output();
  EXPECT_TRUE(stopped);

  // Two players, each heard from its first sample to its end, both ended
  // normally; the last one left the whole FLAC file in the output.
  std::map<int, std::set<std::string>> players;
  FILE* f = fopen(trace.c_str(), "r");
  ASSERT_NE(f, nullptr);
  int pid;
  char event[16];
  long long ns;
  while (fscanf(f, "%d %15s %lld", &pid, event, &ns) == 3) players[pid].insert(event);
  fclose(f);
  EXPECT_EQ(players.size(), 2u);
  for (const auto& p : players) EXPECT_EQ(p.second, (std::set<std::string>{"first", "end"}));
  std::string log = quild.output();
  size_t normal = 0;
  for (size_t at = 0; (at = log.find("player exited normally (return code 0)", at)) != std::string::npos; ++at)
    ++normal;
  EXPECT_EQ(normal, 2u) << log;
  Pcm got, want_pcm = sox_decode(drive.path("/dos/music/long.flac"));
  std::string why;
  ASSERT_TRUE(read_wav(out, &got, &why)) << why;
  EXPECT_EQ(got.samples, want_pcm.samples);

  cmd.request(make_msg(MSG_QUIT));
  quild.wait_exit();
}

}  // namespace
