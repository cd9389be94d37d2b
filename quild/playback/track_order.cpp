#include "quild/playback/track_order.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <utility>

#include "common/log.h"
#include "quild/daemon/programs.h"
#include "quild/daemon/state.h"
#include "quild/daemon/view.h"
#include "quild/library/library.h"

namespace {

// The most entries a random order holds. Track counts come from clients
// (provider discs) and from the drive's index files, so a count beyond it
// orders only the first MAX_RANDOM_ALL positions instead of allocating for
// whatever the count claims.
constexpr int32_t MAX_RANDOM_ALL = 1000000;
constexpr int BOOKMARK_SKIPS = 10000;

// Shuffles entries 1 .. last: each draws its partner from itself to the end.
void shuffle(std::vector<int32_t>& a, int32_t last) {
  for (int32_t i = 1; i <= last; ++i) {
    int32_t j = i + static_cast<int32_t>(random() % (last + 1 - i));
    std::swap(a[static_cast<size_t>(i)], a[static_cast<size_t>(j)]);
  }
}

// cur_rand = the index after `current` in the order, 0 when it is not in it.
void find_current(int32_t current) {
  const std::vector<int32_t>& a = play.randarray;
  size_t i = 0;
  while (a[i] != current && a[i] != 0) ++i;
  play.cur_rand = a[i] == 0 ? 0 : static_cast<int32_t>(i + 1);
}

// The entry at cur_rand; the order never reads past its terminator.
int32_t entry_at_cursor() {
  if (play.cur_rand < 0 || static_cast<size_t>(play.cur_rand) >= play.randarray.size()) return 0;
  return play.randarray[static_cast<size_t>(play.cur_rand)];
}

void dump_order(size_t upto) {
  for (size_t i = 0; i < upto && i < play.randarray.size(); ++i) printf("%i ", play.randarray[i]);
  printf("\n");
}

const char* artist_of(int32_t album, int32_t entry) { return category_item(VIEW_ALBUMS, album, entry, 2); }

// Letter stepping in alphabet mode: the next letter that has a category.
void step_letter() {
  int view = play.saved_browse_mode == BROWSE_GENRES ? VIEW_GENRES : VIEW_ARTISTS;
  for (int tries = 0; tries < 26; ++tries) {
    play.cur_track = clamp_int32(int64_t{play.cur_track} + play.alpha_step);
    if (play.cur_track > 'z') play.cur_track = 'a';
    if (play.cur_track < 'a') play.cur_track = 'z';
    char letter[2] = {static_cast<char>(play.cur_track), '\0'};
    int found = 0;
    if (category_find_prefix(view, letter, &found) > 0) return;
  }
}

// Artist scan over the albums: the next album of another artist (going
// back: that artist's first album). Ends after one round of the albums.
void step_artist() {
  int32_t n = category_count(VIEW_ALBUMS);
  int32_t step = play.alpha_step < 0 ? -1 : 1;
  if (n < 1) {
    play.cur_track = 1;
    return;
  }
  char artist[MSG_TEXT_SIZE];
  snprintf(artist, sizeof artist, "%s", artist_of(play.cur_pl, play.cur_track));
  play.cur_pl = clamp_int32(int64_t{play.cur_pl} + step);
  for (int32_t tries = 0; tries < n; ++tries) {
    if (play.cur_pl < 1) play.cur_pl = n;
    if (play.cur_pl > n) play.cur_pl = 1;
    if (strcasecmp(artist_of(play.cur_pl, 1), artist) != 0) break;
    play.cur_pl += step;
  }
  if (play.cur_pl < 1) play.cur_pl = n;
  if (play.cur_pl > n) play.cur_pl = 1;
  if (step < 0) {
    snprintf(artist, sizeof artist, "%s", artist_of(play.cur_pl, 1));
    for (int32_t tries = 0; tries < n && play.cur_pl + step >= 1; ++tries) {
      if (strcasecmp(artist_of(play.cur_pl + step, 1), artist) != 0) break;
      play.cur_pl += step;
    }
  }
  play.cur_track = 1;
}

void step_random_all() {
  if (!has_randarray()) randomize_all();
  for (int i = 0; i < BOOKMARK_SKIPS; ++i) {
    if (entry_at_cursor() == 0) play.cur_rand = 0;
    int32_t e = entry_at_cursor();
    play.cur_track = e % RANDOM_ALL_BASE;
    play.cur_pl = e / RANDOM_ALL_BASE;
    if (e == 0) break;  // an empty order yields track 0
    play.cur_rand += 1;
    if (!bookmarks_enabled(play.cur_pl)) break;
  }
  play.cur_sec = 0;
}

void step_random_disc() {
  if (!has_randarray()) randomize_disk();
  int32_t e = entry_at_cursor();
  if (e != 0) {
    play.cur_track = e;
    play.cur_rand += 1;
  } else {
    play.cur_track = play.randarray[0];
    play.cur_rand = play.randarray[0] != 0 ? 1 : 0;
  }
  play.cur_sec = 0;
}

void step_in_disc() {
  play.cur_track = clamp_int32(int64_t{play.cur_track} + 1);
  play.cur_sec = 0;
  if (play.cur_track <= view_num_tracks(play.cur_pl) && play.cur_track != play.eod_track) return;
  if (play.browse_mode == BROWSE_PLAYLISTS && bookmarks_enabled(play.cur_pl)) {
    LOG(5, "increment_track", "Writing Bookmark %i/%i/%i\n", play.cur_pl, 1, 0);
    fork_bmk_sync(play.cur_pl, 1, 0);
  }
  if (play.play_mode == MODE_REPEAT_DISC || play.eod_track != 0) {
    if (play.cur_track == play.eod_track) {
      play.cur_pl = clamp_int32(int64_t{play.cur_pl} + 1);
      play.eod_track = 0;
      play.cur_track = 0;
    } else {
      play.cur_track = 1;
    }
  } else {
    play.cur_pl = clamp_int32(int64_t{play.cur_pl} + 1);
    play.cur_track = 0;
  }
  if (play.cur_pl > view_num_discs()) play.cur_pl = 1;
  if (play.stop_at_disc_end) play.disc_playing = 0;
  if (disc_forces_random(play.cur_pl) == 1) play.play_mode = MODE_RANDOM_DISC;
}

}  // namespace

void randomize_disk() {
  int32_t n = view_num_tracks(play.cur_pl);
  if (n < 0) n = 0;
  if (n > MAX_RANDOM_ALL) n = MAX_RANDOM_ALL;
  play.randarray.assign(static_cast<size_t>(n) + 1, 0);
  for (int32_t i = 0; i <= n; ++i) play.randarray[static_cast<size_t>(i)] = i;
  shuffle(play.randarray, n);
  play.randarray[0] = play.randarray[static_cast<size_t>(n)];
  play.randarray[static_cast<size_t>(n)] = 0;
  find_current(play.cur_track);
  if (play.cur_rand > 0)
    LOG(3, "randomize_disk", "Prev %i, next %i\n", play.randarray[static_cast<size_t>(play.cur_rand - 1)],
        play.randarray[static_cast<size_t>(play.cur_rand)]);
}

void randomize_all() {
  int32_t discs = view_num_discs();
  int64_t total = 0;
  // A provider disc may claim a negative count: it adds no tracks.
  for (int32_t d = 1; d <= discs && total <= MAX_RANDOM_ALL; ++d)
    total += std::max(view_num_tracks(d), 0);
  if (total > MAX_RANDOM_ALL) total = MAX_RANDOM_ALL;
  LOG(8, "randomize_all", "Randomizing %i tracks\n", static_cast<int>(total));
  play.randarray.assign(static_cast<size_t>(total) + 3, 0);
  size_t k = 1;
  for (int32_t d = 1; d <= discs && static_cast<int64_t>(k - 1) < total; ++d) {
    if (play.browse_mode == BROWSE_PLAYLISTS && !disc_in_mag_random(d)) continue;
    int32_t count = view_num_tracks(d);
    for (int32_t t = 1; t <= count && static_cast<int64_t>(k - 1) < total; ++t) {
      // Discs too far up for an entry take no part.
      int32_t entry = random_all_entry(d, t);
      if (entry <= 0) break;
      play.randarray[k++] = entry;
    }
  }
  if (debug_level >= 10) {
    for (size_t i = 1; i < k; ++i) {
      if (play.randarray[i] == 0) {
        LOG(1, "randomize_all", "ERROR in MAG_RAND prerand\n");
        dump_order(k);
        break;
      }
    }
  }
  int32_t last = static_cast<int32_t>(k - 1);
  shuffle(play.randarray, last);
  play.randarray[0] = play.randarray[static_cast<size_t>(last)];
  play.randarray[static_cast<size_t>(last)] = 0;
  find_current(random_all_entry(play.cur_pl, play.cur_track));
}

int32_t random_all_entry(int32_t disc, int32_t track) {
  int64_t e = int64_t{disc} * RANDOM_ALL_BASE + track;
  if (e > INT32_MAX) return 0;
  if (e < INT32_MIN) return -1;
  return static_cast<int32_t>(e);
}

void increment_track() {
  if (play.browse_mode == BROWSE_ALPHA && play.saved_browse_mode != BROWSE_ALBUMS) {
    step_letter();
  } else if (play.browse_mode == BROWSE_ALPHA) {
    step_artist();
  } else if (play.play_mode == MODE_RANDOM_ALL) {
    step_random_all();
  } else if (play.play_mode == MODE_RANDOM_DISC) {
    step_random_disc();
  } else if (play.play_mode == MODE_REPEAT_TRACK) {
    play.cur_sec = 0;
    if (play.cur_track == 0 && view_num_tracks(play.cur_pl) > 0) play.cur_track = 1;
  } else {
    step_in_disc();
  }
}
