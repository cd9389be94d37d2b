// How long one Audio ID announcement or one menu button keeps ucd's loop
// busy, whatever the settings file holds: the time from the request's last
// byte on the line to the PONG of a PING sent right behind it, against the
// bare PING-PONG of the same link (the floor). Settings: the sample drive's
// short script and menu, and a file as large as ucd reads (256 KiB) that
// is one Audio ID script of thousands of steps beside a menu of 2,000
// items. Medians of many requests, and the first request
// after start-up on its own.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/pin.h"
#include "common/drive_limits.h"
#include "tests/integration/ucd_rig.h"
#include "ucd/packets/packet_fields.h"
#include "ucd/packets/packet_types.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The request's bytes, then a PING: milliseconds until its PONG.
double busy_ms(UcdRig& rig, int type, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> bytes = type >= 0 ? packet_frame(type, payload) : std::vector<uint8_t>();
  std::vector<uint8_t> ping = packet_frame(PING);
  bytes.insert(bytes.end(), ping.begin(), ping.end());
  auto t0 = Clock::now();
  rig.link.send_raw(bytes);
  if (!rig.link.wait_for(PONG, 120000)) return -1;
  double t = ms_since(t0);
  rig.link.poll(20);  // whatever else the request sent
  return t;
}

struct Figures {
  double uc_id, first_audio_id, audio_id, menu;
};

Figures measure(const std::string& settings, int rounds) {
  UcdRig rig;
  rig.drive.write_settings(settings);
  Figures f{};
  if (!rig.start_ucd({}, {"uC_CONTROLL_OFF=1"})) {
    fprintf(stderr, "ucd did not start:\n%s\n", rig.ucd_output().c_str());
    exit(1);
  }
  // The radio names itself: its section's scripts and menus are read.
  f.uc_id = busy_ms(rig, UC_ID, {0x12, 0x34, 1, 0, 1, 0});
  f.first_audio_id = busy_ms(rig, AUDIO_ID, {0, 0, 0, 1});
  std::vector<double> aid, menu;
  for (int i = 0; i < rounds; ++i) {
    aid.push_back(busy_ms(rig, AUDIO_ID, {0, 0, 0, 1}));
    menu.push_back(busy_ms(rig, ENTER_FEATURE, {}));
    menu.push_back(busy_ms(rig, MENU_DESCEND, {static_cast<uint8_t>(1 + i % 200)}));
  }
  f.audio_id = median(aid);
  f.menu = median(menu);
  return f;
}

std::string sample_settings() {
  std::ifstream in(source_dir() + "/tools/quillib/sample/quilrig.ini");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A settings file just under ucd's cap: a menu of 2,000 items, then one
// script of steps that say nothing (CURRENT without voice help) until the
// file is full.
std::string largest_settings() {
  std::string s = "fw.1234=radio\n[radio]\nmenu.0.numitems=200\n";
  for (int i = 1; i <= 2000; ++i) {
    s += "menu." + std::to_string(i) + ".text=Item " + std::to_string(i) + "\n";
    s += "menu." + std::to_string(i) + ".action=MENU " + std::to_string(i + 1) + "\n";
  }
  for (int i = 0;; ++i) {
    std::string line = "audioid.1." + std::to_string(i) + "=CURRENT\n";
    if (s.size() + line.size() > static_cast<size_t>(CAP_SETTINGS)) break;
    s += line;
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  pin_to_one_cpu();
  int rounds = argc > 1 ? atoi(argv[1]) : 30;
  double floor_ms;
  {
    UcdRig rig;
    if (!rig.start_ucd({}, {"uC_CONTROLL_OFF=1"})) return 1;
    std::vector<double> v;
    for (int i = 0; i < rounds; ++i) v.push_back(busy_ms(rig, -1, {}));
    floor_ms = median(v);
  }
  std::string large = largest_settings();
  Figures small = measure(sample_settings(), rounds);
  Figures big = measure(large, rounds);
  printf("%-46s %8s %10s %10s %10s\n", "ucd busy per request (ms, medians)", "UC_ID", "first AID", "Audio ID",
         "menu key");
  printf("%-46s %8.2f %10.2f %10.2f %10.2f\n", "PING-PONG alone (the floor)", floor_ms, floor_ms, floor_ms,
         floor_ms);
  printf("%-46s %8.2f %10.2f %10.2f %10.2f\n", "sample settings", small.uc_id, small.first_audio_id,
         small.audio_id, small.menu);
  char what[96];
  snprintf(what, sizeof what, "settings of %zu KiB, a script of %zu lines", large.size() / 1024,
           static_cast<size_t>(std::count(large.begin(), large.end(), '\n')) - 4001);
  printf("%-46s %8.2f %10.2f %10.2f %10.2f\n", what, big.uc_id, big.first_audio_id, big.audio_id, big.menu);
  printf("above the floor, largest settings: UC_ID %.2f ms (its section read), first announcement %.2f ms,\n"
         "then %.2f ms per announcement and %.2f ms per menu key\n",
         big.uc_id - floor_ms, big.first_audio_id - floor_ms, big.audio_id - floor_ms, big.menu - floor_ms);
  printf("goal: a few milliseconds above the floor per request, whatever the settings hold\n");
  return 0;
}
