// A built library of about 1,000 tracks, asked over quild's socket: every
// track's position in each view (from tracks.dat) names the same file in
// that view, and a browse-mode change carries a position over to the same
// file. Once with tracks.idx and once without it (the scanning path).
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "tests/support/drive.h"
#include "tests/support/launcher.h"
#include "tests/support/quild_process.h"
#include "tests/support/run.h"

namespace {

struct Track {
  std::string path;
  int32_t pos[4][2];  // (row, column) in the playlist, genre, artist, album views
};

int32_t le32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + static_cast<size_t>(i)]);
  return static_cast<int32_t>(v);
}

std::vector<Track> read_library(const Drive& d) {
  std::vector<Track> out;
  std::istringstream db(d.read("/dos/data/tracks.db"));
  std::string dat = d.read("/dos/data/tracks.dat");
  for (std::string line; std::getline(db, line);) {
    Track t;
    t.path = line.substr(0, line.find('\t'));
    size_t base = out.size() * 32;
    for (int v = 0; v < 4; ++v)
      for (int k = 0; k < 2; ++k) t.pos[v][k] = le32(dat, base + static_cast<size_t>(v * 8 + k * 4));
    out.push_back(t);
  }
  return out;
}

// Browse mode of each view of tracks.dat.
const int32_t MODE_OF_VIEW[4] = {MSG_BROWSE_PLAYLISTS, MSG_BROWSE_GENRES, MSG_BROWSE_ARTISTS,
                                 MSG_BROWSE_ALBUMS};

class LibraryConsistency : public ::testing::TestWithParam<bool> {};

TEST_P(LibraryConsistency, EveryViewNamesTheSameFile) {
  bool indexed = GetParam();
  Drive drive;
  std::string cmd = launch_command(binary_dir() + "/tools/quillib/quillib") +
                    " synth --tracks 1000 --playlists 25 --out " + drive.path("/dos") +
                    (indexed ? "" : " --no-index");
  ASSERT_EQ(0, run(cmd));
  std::vector<Track> tracks = read_library(drive);
  ASSERT_EQ(tracks.size(), 1000u);
  QuildProcess quild(drive.dir());
  ASSERT_TRUE(quild.wait_ready());
  Conn c;

  for (int v = 0; v < 4; ++v) {
    c.request(make_msg(MODE_OF_VIEW[v]));
    for (const Track& t : tracks) {
      Message r = c.request(make_msg(MSG_GET_TRACK_FILE, t.pos[v][0], t.pos[v][1]));
      ASSERT_STREQ(r.text, t.path.c_str()) << "view " << v << " at " << t.pos[v][0] << "/" << t.pos[v][1];
    }
  }
  // Browse-mode changes from every view to every other, for a sample of tracks.
  for (size_t i = 0; i < tracks.size(); i += 7) {
    const Track& t = tracks[i];
    for (int from = 0; from < 4; ++from) {
      for (int to = 0; to < 4; ++to) {
        if (from == to) continue;
        c.request(make_msg(MODE_OF_VIEW[from]));
        c.request(make_msg(MSG_SET_POSITION, t.pos[from][0], t.pos[from][1]));
        c.request(make_msg(MODE_OF_VIEW[to]));
        Message st = c.request(make_msg(MSG_STATUS));
        Message r = c.request(make_msg(MSG_GET_TRACK_FILE, st.disc, st.track));
        ASSERT_STREQ(r.text, t.path.c_str()) << "track " << i << " from view " << from << " to " << to;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(IndexedAndScanned, LibraryConsistency, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Indexed" : "Scanned"; });

}  // namespace
