// The category views: the input holds the category databases genre.db,
// artist.db and album.db, then the profile's index files num_tracks.db,
// alpha.db, 1.idx, 2.idx and 3.idx (written alike for the genres, artists
// and albums views), in this order (see fuzz_support.h). The track database
// and the signed track lists stay as the builder made them. Every input
// starts from a fresh library state.
//
// Flags: 1 the track database is indexed (the views come from the index
// files; otherwise from the category databases); 2 bad_album_db is set (the
// albums view reads artist.db); 4 the library is freed before it is built.
#include <algorithm>
#include <climits>
#include <string>

#include "fuzz/fuzz_library.h"
#include "fuzz/fuzz_support.h"
#include "quild/library/library.h"
#include "quild/library/library_internal.h"

namespace {

constexpr int LIMIT = 40;  // categories and entries asked, besides the last ones
const char* const VIEW_FOLDERS[] = {"Genres", "Artists", "Albums"};
const char* const INDEX_FILES[] = {"num_tracks.db", "alpha.db", "1.idx", "2.idx", "3.idx"};
const int COLUMNS[] = {-1, 0, 1, 2, 3, 4, 5, 6, 19, 20, 21};

// 1 .. limit + 1 and the last ones up to count + 1, with 0 and -1.
template <typename F>
void each_number(int count, F f) {
  for (int i = -1; i <= std::min(count, LIMIT) + 1; ++i) f(i);
  for (int i = std::max(count - 1, LIMIT + 2); i <= count + 1; ++i) f(i);
}

void ask_prefix(int view, const char* text) {
  int c = -7;
  int n = category_find_prefix(view, text, &c);
  FUZZ_CHECK(n >= 0);
  if (n > 0) FUZZ_CHECK(c >= 1 && c <= category_count(view));
}

void ask_entry(int view, int c, int e) {
  for (int column : COLUMNS) fuzz_touch(category_item(view, c, e, column));
  std::string path = category_item_path(view, c, e);
  FUZZ_CHECK(category_item_length(view, c, e) >= 0);
  fuzz_touch(category_track_title(view, c, e));
  fuzz_touch(alpha_prompt_file(VIEW_ALBUMS, c, e));
  int album = -7, entry = -7;
  if (album_of_path(path.c_str(), &album, &entry))
    FUZZ_CHECK(album >= 1 && album <= category_count(VIEW_ALBUMS) && entry >= 1 &&
               entry <= category_size(VIEW_ALBUMS, album));
  for (int to = VIEW_PLAYLISTS; to <= VIEW_ALBUMS; ++to) {
    int d = 0, t = 0;
    map_position(view, c, e, to, &d, &t);
  }
}

void ask_view(int view) {
  int count = category_count(view);
  FUZZ_CHECK(count >= 0);
  each_number(count, [view](int c) {
    std::string name = category_name(view, c);
    int size = category_size(view, c);
    FUZZ_CHECK(size >= 0);
    FUZZ_CHECK(size == 0 || (c >= 1 && c <= category_count(view)));
    ask_prefix(view, name.c_str());
    each_number(size, [view, c](int e) { ask_entry(view, c, e); });
  });
  for (const char* text : {"", "a", "B", "z", "Ada", "\xe9", "0"}) ask_prefix(view, text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_library_build();
  FuzzFiles in = fuzz_split(data, size, 8);
  in.place(0, "/dos/data/genre.db");
  in.place(1, "/dos/data/artist.db");
  in.place(2, "/dos/data/album.db");
  for (const char* folder : VIEW_FOLDERS) {
    for (size_t i = 0; i < 5; ++i)
      in.place(3 + i, std::string(FUZZ_PROFILE_DIR) + folder + "/" + INDEX_FILES[i]);
    // Only the index files of the input.
    for (int c = 4; c <= 8; ++c)
      fuzz_remove(std::string(FUZZ_PROFILE_DIR) + folder + "/" + std::to_string(c) + ".idx");
  }
  if (in.flags & 1)
    fuzz_write("/dos/data/tracks.idx", fuzz_library_file("/dos/data/tracks.idx"));
  else
    fuzz_remove("/dos/data/tracks.idx");
  fuzz_write("/dos/quilrig.ini", (in.flags & 2) ? "bad_album_db=1\n" : "");

  fuzz_library_restart();
  if (in.flags & 4) pl_free();
  pl_init();
  for (int view = -1; view <= VIEW_TITLES + 1; ++view) ask_view(view);
  // Positions of the playlist tracks in each view.
  for (int disc = 1; disc <= num_discs(); ++disc)
    for (int t = 0; t <= disc_track_count(disc) + 1; ++t)
      for (int to = VIEW_GENRES; to <= VIEW_ALBUMS; ++to) {
        int d = 0, e = 0;
        map_position(VIEW_PLAYLISTS, disc, t, to, &d, &e);
      }
  return 0;
}
