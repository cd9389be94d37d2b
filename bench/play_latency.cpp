// What ucd and the link add to a head unit's PLAY: the time from the last
// byte of a PLAY packet written by the simulated uC to quild's start event
// for that track (the player has just been started), against quild's own
// MSG_PLAY round trip for a plain client, both measured in this run with
// every process pinned to one CPU. Medians of many plays.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <vector>

#include "bench/pin.h"
#include "tests/integration/ucd_rig.h"
#include "tests/support/records.h"
#include "ucd/packets/packet_fields.h"
#include "ucd/packets/packet_types.h"

namespace {

using Clock = std::chrono::steady_clock;

double us_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Waits for the start event of `disc` on the observer's connection.
bool started(Conn& observer, int disc) {
  Message m;
  while (observer.read(&m, 3000))
    if (m.msg_id == MSG_STATUS && m.param == PLAYSTATE_DISC && m.disc == disc) return true;
  return false;
}

}  // namespace

int main() {
  signal(SIGPIPE, SIG_IGN);
  pin_to_one_cpu();
  UcdRig rig;
  for (int d = 1; d <= 3; ++d) {
    std::string file = "/dos/m/" + std::to_string(d) + ".mp3";
    rig.drive.write_track(file, 600);
    rig.drive.write_playlist(d, {file});
  }
  if (!rig.start_quild({"QUIL_SIM_SPEED=1"}) || !rig.start_ucd()) {
    fprintf(stderr, "could not start:\n%s\n", rig.ucd_output().c_str());
    return 1;
  }
  Conn observer, client;
  observer.register_pid(4242);
  observer.enable_events();
  client.register_pid(5151);
  const int plays = 60;
  std::vector<double> via_ucd, round_trip, client_to_start;
  for (int i = 0; i < plays + 5; ++i) {
    int disc = 1 + i % 3;
    auto t0 = Clock::now();
    rig.link.send_raw(packet_frame(PLAY, play_payload(disc, 1)));
    if (!started(observer, disc)) return 1;
    double t = us_since(t0);
    rig.link.poll(20);  // its PACK
    if (i >= 5) via_ucd.push_back(t);
  }
  for (int i = 0; i < plays + 5; ++i) {
    int disc = 1 + i % 3;
    auto t0 = Clock::now();
    Message r = client.request(make_msg(MSG_PLAY, disc, 1, 0));
    double rt = us_since(t0);
    if (r.status != STATUS_DONE || !started(observer, disc)) return 1;
    double ts = us_since(t0);
    if (i >= 5) {
      round_trip.push_back(rt);
      client_to_start.push_back(ts);
    }
  }
  double u = median(via_ucd), q = median(round_trip);
  printf("PLAY from the uC's last byte to the player's start: %.0f us (median of %d)\n", u, plays);
  printf("quild's own MSG_PLAY round trip: %.0f us; a client's request to the start event: %.0f us\n",
         q, median(client_to_start));
  printf("  ratio: %.2f (ucd asks quild three things for a PLAY: the disc count, the track count, "
         "the play)\n",
         u / q);
  return 0;
}
