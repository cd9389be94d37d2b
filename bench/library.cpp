// quild over synthetic libraries of 1,000, 20,000 and 100,000 tracks: time
// from start to the first answer, resident memory after start and after
// every track's artist has been asked in the artist view, and the time of
// the first artist-view query and of the later ones.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/goal.h"
#include "common/drive_limits.h"
#include "tests/support/drive.h"
#include "tests/support/proc_status.h"
#include "tests/support/quild_process.h"
#include "tests/support/run.h"

namespace {

using Clock = std::chrono::steady_clock;

// Returns milliseconds on the steady clock as a fraction; run() multiplies it by 1000 for the
// microsecond figures.
double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Times are in the units their names give; the rss and anon fields are the KiB figures read from
// quild's VmRSS and RssAnon status lines.
struct Figures {
  double start_ms, first_query_ms, later_median_us, later_p99_us, worst_later_us;
  long rss_start, rss_after, anon_start, anon_after;
};

// Rewrites the files of a drive that nobody signs so that they take all the
// memory their caps allow: a track database as large as quild reads, of
// records whose every text is long and unique; an index of all its records;
// artists whose entries name every record; 9999 discs of 9999 tracks each.
void make_hostile(const Drive& drive) {
  std::string db, idx;
  std::vector<int32_t> offsets;
  // Builds "whatN-" and pads it with 'x' up to len, so every text is unique: text("path", 7, 10)
  // gives "path7-xxxx".
  auto text = [](const char* what, int n, size_t len) {
    std::string t = std::string(what) + std::to_string(n) + "-";
    t.resize(len, 'x');
    return t;
  };
  // Stops at MAX_DB_RECORDS records or just before a line would push db past CAP_TRACKS_DB bytes,
  // whichever comes first; the line that would overflow is dropped.
  for (int n = 1; offsets.size() < static_cast<size_t>(MAX_DB_RECORDS); ++n) {
    std::string line = "/dos/m/" + text("path", n, 470) + "\t" + text("title", n, 200) + "\t" +
                       text("artist", n, 120) + "\t" + text("album", n, 120) + "\t" + text("genre", n, 60) +
                       "\t100\t\t" + std::to_string(n) + "\n";
    if (db.size() + line.size() > static_cast<size_t>(CAP_TRACKS_DB)) break;
    // Each record's start byte in db, taken before the line is appended.
    offsets.push_back(static_cast<int32_t>(db.size()));
    db += line;
  }
  // Little-endian, lowest byte first: le32(258) gives the bytes 02 01 00 00.
  auto le32 = [](int32_t v) {
    std::string b(4, '\0');
    for (int i = 0; i < 4; ++i) b[static_cast<size_t>(i)] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
    return b;
  };
  // The index is the record count followed by one offset per record.
  idx = le32(static_cast<int32_t>(offsets.size()));
  for (int32_t o : offsets) idx += le32(o);
  drive.write("/dos/data/tracks.db", db);
  drive.write("/dos/data/tracks.idx", idx);
  drive.write("/dos/data/tracks.dat", "");
  const std::string artists = "/dos/data/Profiles/Default/Artists/";
  int per = MAX_CATEGORY_ENTRIES;
  // Rounds up so the last artist takes the remainder: 10 records with per 4 give three files of
  // ids 1-4, 5-8 and 9-10, and num_tracks.db holds 3, then 4, 4, 2.
  int count = static_cast<int>((offsets.size() + per - 1) / per);
  std::string sizes = le32(count);
  for (int c = 1; c <= count; ++c) {
    int first = (c - 1) * per + 1;
    int last = std::min<int>(c * per, static_cast<int>(offsets.size()));
    sizes += le32(last - first + 1);
    std::string ids;
    for (int r = first; r <= last; ++r) ids += le32(r);
    drive.write(artists + std::to_string(c) + ".idx", ids);
  }
  drive.write(artists + "num_tracks.db", sizes);
  std::string nines;
  // Every one of MAX_DISCS discs claims MAX_TRACKS tracks.
  for (int d = 0; d < MAX_DISCS; ++d) nines += le32(MAX_TRACKS);
  drive.write("/dos/data/Profiles/Default/num_tracks.db", nines);
  drive.write("/dos/data/Profiles/Profiles.ini", "active_profile=Default\n[Default]\nnum_discs=9999\n");
}

Figures run(int tracks, int playlists, bool hostile = false) {
  Drive drive;
  std::string cmd = binary_dir() + "/tools/quillib/quillib synth --tracks " + std::to_string(tracks) +
                    " --playlists " + std::to_string(playlists) + " --out " + drive.path("/dos");
  // The leading :: calls the global run helper, not this namespace's run.
  if (::run(cmd) != 0) exit(1);
  if (hostile) make_hostile(drive);
  Figures f{};
  auto t0 = Clock::now();
  QuildProcess quild(drive.dir());
  Message r;
  // A fresh connection is tried every 200 us until GET_NUM_DISCS answers STATUS_DONE, so start_ms
  // spans spawning quild to its first answer; past 10 s the whole benchmark exits.
  for (;;) {
    Conn c;
    if (c.ok()) {
      r = c.request(make_msg(MSG_GET_NUM_DISCS));
      if (r.status == STATUS_DONE) break;
    }
    usleep(200);
    if (ms_since(t0) > 10000) exit(1);
  }
  f.start_ms = ms_since(t0);
  usleep(100000);
  f.rss_start = status_kib(quild.pid(), "VmRSS:");
  f.anon_start = status_kib(quild.pid(), "RssAnon:");

  Conn c;
  if (hostile) {
    // The hostile run first asks each disc its track count and its last track's title, so the disc
    // data is touched at its caps too.
    for (int d = 1; d <= MAX_DISCS; ++d) {
      c.request(make_msg(MSG_GET_NUM_TRACKS, d));
      c.request(make_msg(MSG_GET_TRACK_TITLE, d, MAX_TRACKS));
    }
  }
  c.request(make_msg(MSG_BROWSE_ARTISTS));
  auto q0 = Clock::now();
  // The first artist-view query is timed on its own, apart from the later ones measured below.
  c.request(make_msg(MSG_GET_TRACK_ARTIST, 1, 1));
  f.first_query_ms = ms_since(q0);
  // In the artist view the disc field of the reply is read as the number of artists, and below the
  // track field as an artist's entry count.
  int32_t artists = c.request(make_msg(MSG_GET_NUM_DISCS)).disc;
  for (int32_t a = 1; a <= artists; ++a) {
    int32_t n = c.request(make_msg(MSG_GET_NUM_TRACKS, a)).track;
    for (int32_t e = 1; e <= n; ++e) c.request(make_msg(MSG_GET_TRACK_ARTIST, a, e));
  }
  // A second pass: every category is loaded now.
  std::vector<double> later;
  // Every third artist, entries 1 to 3, whatever the artist's entry count.
  for (int32_t a = 1; a <= artists; a += 3) {
    for (int32_t e = 1; e <= 3; ++e) {
      auto t = Clock::now();
      c.request(make_msg(MSG_GET_TRACK_ARTIST, a, e));
      later.push_back(ms_since(t) * 1000);
    }
  }
  // On the sorted samples, the median is element k/2 and the 99th percentile element k*99/100: 300
  // samples give indexes 150 and 297.
  std::sort(later.begin(), later.end());
  f.later_median_us = later[later.size() / 2];
  f.later_p99_us = later[later.size() * 99 / 100];
  f.worst_later_us = later.back();
  f.rss_after = status_kib(quild.pid(), "VmRSS:");
  f.anon_after = status_kib(quild.pid(), "RssAnon:");
  c.request(make_msg(MSG_QUIT));
  quild.wait_exit();
  return f;
}

}  // namespace

int main() {
  struct Size {
    int tracks, playlists;
  } sizes[] = {{1000, 20}, {20000, 400}, {100000, 2000}};
  printf("%8s %10s %12s %12s %14s %11s %11s %11s %11s\n", "tracks", "start ms", "RSS start", "anon start",
         "+anon/track", "first q ms", "median us", "p99 us", "worst us");
  // Kept outside the loop so the goals below see the last size's figures.
  Figures f{};
  for (const Size& s : sizes) {
    f = run(s.tracks, s.playlists);
    printf("%8d %10.1f %9ld KiB %9ld KiB %10.3f KiB %11.2f %11.1f %11.1f %11.1f\n", s.tracks, f.start_ms,
           f.rss_start, f.anon_start, static_cast<double>(f.anon_after - f.anon_start) / s.tracks,
           f.first_query_ms, f.later_median_us, f.later_p99_us, f.worst_later_us);
  }
  // The goals hold at 100,000 tracks, the last size.
  const double tracks = sizes[2].tracks;
  report_goal("start under 50 ms at 100,000 tracks", f.start_ms < 50);
  report_goal("under 5 MiB resident after start", f.rss_start < 5 * 1024);
  // The growth of anonymous memory from start to after the full artist pass, per track.
  report_goal("under 0.2 KiB per track more after every artist was asked",
              static_cast<double>(f.anon_after - f.anon_start) / tracks < 0.2);
  report_goal("later queries within 0.1 ms, 99th percentile (a socket round trip of about 5 us included)",
              f.later_p99_us < 100);
  // The same library with every file nobody signs at its worst.
  Figures hostile = run(100000, 2000, true);
  // KiB difference turned into MiB; positive when the hostile drive left quild larger.
  double above = (hostile.rss_after - f.rss_after) / 1024.0;
  printf("\nresident after every artist was asked: honest 100,000 tracks %ld KiB, the same drive with\n"
         "its unsigned files at their worst %ld KiB: %+.1f MiB\n",
         f.rss_after, hostile.rss_after, above);
  report_goal("at most 16 MiB more with the unsigned files at their worst", above <= 16);
  return 0;
}
