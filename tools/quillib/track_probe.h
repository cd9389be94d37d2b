// What the player makes of a file: whether it plays at all, and for how
// long. The file is opened with the player's own decoder, so a file is
// listed as music exactly when the player can play it, and its length is
// what the player plays: the length the decoder measured over the data
// (PCM, Ogg, MPEG), or the length a header gives when the last moments
// before that end decode, else a count over the whole file.
#pragma once

#include <cstdint>
#include <string>

struct TrackProbe {
  bool plays = false;
  std::string why;       // when it does not play: the decoder's reason
  int seconds = 0;       // the length heard, rounded (at least 1 when it plays)
  int64_t frames = 0;
  std::string note;      // it plays, but not whole: where and why it ends early
};

// Probes the file at `host_path` (a regular file).
TrackProbe probe_track(const std::string& host_path);
