/*
 * Builds a made-up library from a track count, a playlist count and a seed, using a small linear
 * congruential generator so the same arguments always give the same plan. Artists with one or two
 * albums of 6 to 14 tracks each are made until the track count is reached. The tracks are then cut
 * into consecutive runs, one playlist per run.
 */
#include "tools/quillib/synth.h"

#include <cstdio>
#include <set>
#include <string>

namespace {

// A small generator of our own, so that a seed gives the same library on
// every machine.
struct Rng {
  uint64_t s;
  // One linear congruential step on 64 bits. It returns the top 31 bits of the state, because the
  // low bits of such a generator repeat with short periods.
  uint32_t next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(s >> 33);
  }
  // An index from 0 to n-1 by remainder, or 0 when n is not positive.
  int below(int n) { return n > 0 ? static_cast<int>(next() % static_cast<uint32_t>(n)) : 0; }
};

const char* const SYLLABLES[] = {"ka", "lo", "mi", "ra", "ven", "tor", "sel", "quin", "ba", "de",
                                 "fu", "gri", "hol", "ix", "jo", "nu", "op", "pre", "sta", "ul",
                                 "wen", "yo", "zer", "cal", "dri", "esk", "mor", "ti"};
const char* const GENRES[] = {"Ambient", "Bluegrass", "Chamber", "Dub",   "Electro", "Folk",
                              "Gospel",  "Highlife",  "Jazz",    "Krautrock", "Lounge", "Reggae"};
const char* const WORDS[] = {"River", "Glass", "Night", "Paper", "Winter", "Signal", "Harbour",
                             "Ember", "Orbit", "Velvet", "Stone", "Meadow", "Lantern", "Echo"};

std::string word(Rng* r, int syllables) {
  std::string w;
  for (int i = 0; i < syllables; ++i) w += SYLLABLES[r->below(sizeof SYLLABLES / sizeof *SYLLABLES)];
  // Every syllable starts with a lowercase letter, so this capitalises the word.
  w[0] = static_cast<char>(w[0] - 'a' + 'A');
  return w;
}

std::string unique_name(Rng* r, std::set<std::string>* used) {
  for (;;) {
    // Two words of two or three syllables each; a name already used is drawn again.
    std::string n = word(r, 2 + r->below(2)) + " " + word(r, 2 + r->below(2));
    if (used->insert(n).second) return n;
  }
}

}  // namespace

LibraryPlan synth_library(int tracks, int playlists, uint32_t seed) {
  LibraryPlan plan;
  Rng r{seed * 2654435761ull + 1};
  std::set<std::string> artists_used;
  constexpr int WORD_COUNT = sizeof WORDS / sizeof *WORDS;
  int made = 0;
  int album_no = 0;
  while (made < tracks) {
    std::string artist = unique_name(&r, &artists_used);
    std::string genre = GENRES[r.below(sizeof GENRES / sizeof *GENRES)];
    int albums = 1 + r.below(2);
    for (int a = 0; a < albums && made < tracks; ++a) {
      ++album_no;
      std::string album = std::string(WORDS[r.below(WORD_COUNT)]) + " " + WORDS[r.below(WORD_COUNT)] +
                          " " + std::to_string(album_no);
      // 6 to 14 tracks per album, and each track gets a length of 20 to 400 seconds.
      int size = 6 + r.below(9);
      for (int k = 1; k <= size && made < tracks; ++k, ++made) {
        LibTrack t;
        char num[16];
        snprintf(num, sizeof num, "%02d", k);
        // The running track number in the title makes every title, and so every path, distinct.
        t.title = std::string(WORDS[r.below(WORD_COUNT)]) + " " + word(&r, 2) + " " +
                  std::to_string(made + 1);
        t.artist = artist;
        t.album = album;
        t.genre = genre;
        t.length = 20 + r.below(381);
        t.number = k;
        t.path = "/dos/music/" + artist + "/" + album + "/" + num + " " + t.title + ".mp3";
        plan.tracks.push_back(t);
      }
    }
  }
  if (playlists < 1) playlists = 1;
  // The playlist count is clamped to at least one and, when there are tracks, to at most their
  // number, so then no playlist is empty.
  if (playlists > tracks && tracks > 0) playlists = tracks;
  // Consecutive runs of tracks, every track in one playlist.
  for (int p = 0; p < playlists; ++p) {
    LibPlaylist pl;
    pl.title = "Mix " + std::to_string(p + 1);
    // The products are taken in 64 bits so they cannot overflow. With 10 tracks and 3 playlists
    // the runs are tracks 0–2, 3–5 and 6–9.
    int from = static_cast<int>(static_cast<int64_t>(tracks) * p / playlists);
    int to = static_cast<int>(static_cast<int64_t>(tracks) * (p + 1) / playlists);
    for (int t = from; t < to; ++t) pl.entries.push_back({t, -1, -1});
    plan.playlists.push_back(pl);
  }
  return plan;
}
