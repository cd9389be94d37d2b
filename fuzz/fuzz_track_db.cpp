// The track database: the input holds tracks.idx, tracks.db, tracks.dat and
// disc 1's database ids (p0.idx), in this order (see fuzz_support.h); the
// signed track lists stay as the builder made them. Every record, field and
// view position is asked for, then the library is freed and built again
// over the same files: the record caches that survive must give the same
// answers. Every input starts from a fresh library state.
//
// Flags: 1 tracks.idx is left out (the database is scanned by file);
// 2 the library is freed before it is built.
#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "fuzz/fuzz_library.h"
#include "fuzz/fuzz_support.h"
#include "quild/library/library.h"
#include "quild/library/library_internal.h"

namespace {

constexpr int RECORD_LIMIT = 48;  // records asked, besides the last ones
const int COLUMNS[] = {-1, 0, 1, 2, 5, 7, 8, 63, 64, 1000};

// Everything known about one record, as text.
std::string record_answers(int r) {
  std::string s;
  auto add = [&s](const char* t) {
    fuzz_touch(t);
    s += t;
    s += '|';
  };
  add(db_file(r));
  add(db_artist(r));
  add(db_title(r));
  add(db_album(r));
  add(db_genre(r));
  add(db_toc(r));
  s += std::to_string(db_number(r)) + '|';
  for (int c : COLUMNS) add(db_field(r, c));
  for (int view = -1; view <= 4; ++view) {
    int row = 0, col = 0;
    bool found = db_record_position(r, view, &row, &col);
    FUZZ_CHECK(!found || (row >= 1 && col >= 1));
    s += found ? std::to_string(row) + "," + std::to_string(col) + '|' : "-|";
  }
  return s;
}

std::vector<int> records_to_ask() {
  int count = db_track_count();
  FUZZ_CHECK(count >= 0);
  std::vector<int> rs = {INT_MIN, -1, 0, INT_MAX};
  for (int r = 1; r <= std::min(count, RECORD_LIMIT) + 1; ++r) rs.push_back(r);
  for (int r = std::max(count - 1, RECORD_LIMIT + 2); r <= count + 1; ++r) rs.push_back(r);
  return rs;
}

void ask_by_file(const char* path) {
  char out[1024];
  for (int column : {-1, 0, 1, 5, 9})
    if (db_scan_column(path, column, out, sizeof out)) fuzz_touch(out);
  char tiny[4];
  if (db_scan_column(path, 2, tiny, sizeof tiny)) FUZZ_CHECK(fuzz_touch(tiny) < sizeof tiny);
  FUZZ_CHECK(db_length_of(path, 1) >= 0);
  FUZZ_CHECK(db_length_of(path, 0) >= 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_library_build();
  FuzzFiles in = fuzz_split(data, size, 4);
  if (in.flags & 1)
    fuzz_remove("/dos/data/tracks.idx");
  else
    in.place(0, "/dos/data/tracks.idx");
  in.place(1, "/dos/data/tracks.db");
  in.place(2, "/dos/data/tracks.dat");
  in.place(3, std::string(FUZZ_PROFILE_DIR) + "p0.idx");

  fuzz_library_restart();
  if (in.flags & 2) pl_free();
  pl_init();

  std::vector<int> rs = records_to_ask();
  std::vector<std::string> first;
  for (int r : rs) {
    load_db_record(r);
    first.push_back(record_answers(r));
  }
  for (int disc = 1; disc <= num_discs(); ++disc) {
    for (int t = 0; t <= disc_track_count(disc) + 1; ++t) {
      fuzz_touch(track_artist(disc, t));
      fuzz_touch(track_album(disc, t));
      fuzz_touch(track_genre(disc, t));
      fuzz_touch(track_db_title(disc, t));
      FUZZ_CHECK(track_length(disc, t) >= 0);
      ask_by_file(track_file(disc, t));
    }
  }
  ask_by_file("/dos/music/Ada Vale/First Light/01 Morning.mp3");
  ask_by_file("");

  // Built again over unchanged files: the same answers.
  pl_free();
  pl_init();
  FUZZ_CHECK(records_to_ask() == rs);
  for (size_t i = 0; i < rs.size(); ++i) FUZZ_CHECK(record_answers(rs[i]) == first[i]);
  return 0;
}
