// quild under load: sixteen busy clients while a disc plays with short
// tracks, a seventeenth that waits for a slot, clients that leave in the
// middle of a record, and an event client that never reads. Nothing may be
// lost: every request is answered, and the event client that reads sees
// every track change in order.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <sstream>
#include <sys/socket.h>
#include <thread>

#include "tests/support/drive.h"
#include "tests/support/quild_process.h"

namespace {

constexpr int TRACKS = 12;

std::string track_file(int disc, int track) {
  return "/dos/m/d" + std::to_string(disc) + "t" + std::to_string(track) + ".mp3";
}

TEST(QuildLoad, NothingIsLostUnderLoad) {
  Drive drive;
  for (int d = 1; d <= 2; ++d) {
    std::vector<std::string> lines;
    for (int t = 1; t <= TRACKS; ++t) {
      drive.write_track(track_file(d, t), 1, "no_report\n");
      lines.push_back(track_file(d, t));
    }
    drive.write_playlist(d, lines);
  }
  std::string sim_log = drive.dir() + "/sim.log";
  QuildProcess quild(drive.dir(), {"QUIL_SIM_SPEED=50", "QUIL_SIM_LOG=" + sim_log});
  ASSERT_TRUE(quild.wait_ready()) << quild.output();

  // Slots 1-3: the reading event client, the one that never reads, and the
  // client that starts the disc.
  Conn reader, sleeper, starter;
  reader.register_pid(1);
  reader.enable_events();
  int small = 4096;
  setsockopt(sleeper.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sleeper.register_pid(2);
  sleeper.enable_events();
  starter.register_pid(3);

  std::atomic<bool> stop{false};
  std::vector<Message> seen;
  std::thread events([&] {
    Message m;
    // After the stop, what quild sent before it is still read: until the
    // stream has been quiet for a while.
    while (reader.read(&m, stop ? 500 : 2000)) seen.push_back(m);
  });

  // Slots 4-16: busy clients. The last one leaves in the middle of a
  // record after a while, which frees a slot for the seventeenth.
  constexpr int BUSY = 13;
  std::atomic<long> answered{0}, lost{0};
  std::vector<std::thread> busy;
  std::vector<Conn> conns(BUSY);
  for (int i = 0; i < BUSY; ++i) {
    busy.emplace_back([&, i] {
      Conn& c = conns[static_cast<size_t>(i)];
      c.register_pid(100 + i);
      for (long n = 0; !stop; ++n) {
        if (i == BUSY - 1 && n == 2000) {
          Message half = make_msg(MSG_STATUS);
          c.send_bytes(&half, 200);
          c.close_now();
          return;
        }
        int32_t id = n % 2 ? MSG_STATUS : MSG_GET_TRACK_TITLE;
        Message r = c.request(make_msg(id, 1, 1 + static_cast<int32_t>(n % TRACKS)));
        if (r.msg_id == id && r.status == STATUS_DONE)
          ++answered;
        else
          ++lost;
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Conn waiting;  // the seventeenth: in the backlog until a slot frees
  ASSERT_EQ(starter.request(make_msg(MSG_PLAY, 1, 1)).status, STATUS_DONE);
  Message r = waiting.request(make_msg(MSG_GET_NUM_DISCS));
  EXPECT_EQ(r.status, STATUS_DONE);
  EXPECT_EQ(r.disc, 2);

  // Let the disc play into the second one: the load lasts at least 1.5 s,
  // and on until the player was started for the second disc (each start
  // takes longer on a slow or busy machine, or under an emulator).
  auto load_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  std::string second = track_file(2, 1) + "\t";
  EXPECT_TRUE(eventually([&] { return read_file(sim_log).find(second) != std::string::npos; }, 30000))
      << "the disc never played into the second one";
  std::this_thread::sleep_until(load_until);
  starter.request(make_msg(MSG_STOP));
  stop = true;
  for (std::thread& t : busy) t.join();
  events.join();

  // Every start the player logged came with a start event, in order.
  std::vector<std::string> started;
  std::istringstream log(read_file(sim_log));
  for (std::string l; std::getline(log, l);) started.push_back(l.substr(0, l.find('\t')));
  std::vector<std::string> announced;
  std::vector<int> positions;  // disc * 100 + track of each start event
  for (const Message& m : seen) {
    if (m.param != PLAYSTATE_DISC) continue;
    announced.push_back(track_file(m.disc, m.track));
    positions.push_back(m.disc * 100 + m.track);
  }
  ASSERT_GE(announced.size(), static_cast<size_t>(TRACKS));
  ASSERT_GE(announced.size(), started.size());
  for (size_t i = 0; i < started.size(); ++i) EXPECT_EQ(announced[i], started[i]) << i;
  // No change was skipped: each start follows the one before it.
  for (size_t i = 1; i < positions.size(); ++i) {
    int prev = positions[i - 1], cur = positions[i];
    int next = prev % 100 < TRACKS ? prev + 1 : (prev / 100 % 2 + 1) * 100 + 1;
    EXPECT_EQ(cur, next) << "event " << i;
  }
  EXPECT_EQ(lost, 0);
  EXPECT_GT(answered, 10000);
  printf("load: %ld requests answered, %ld lost, %zu track changes seen in order\n",
         answered.load(), lost.load(), announced.size());
  EXPECT_EQ(starter.request(make_msg(MSG_QUIT)).status, STATUS_DONE);
}

}  // namespace
