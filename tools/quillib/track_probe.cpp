#include "tools/quillib/track_probe.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <vector>

#include "tools/quilplay/decoder.h"

namespace {

constexpr int64_t BLOCK_FRAMES = 4096;
constexpr int64_t FIRST_FRAMES = 64;

// Decodes from the decoder's position to the end: the frames, or -1 when
// a decoding error stops it before any.
int64_t count_to_end(Decoder* dec, std::vector<int16_t>* buf, std::string* error) {
  int64_t total = 0;
  for (;;) {
    int64_t n = dec->read(buf->data(), BLOCK_FRAMES, error);
    if (n < 0) return total > 0 ? total : -1;
    if (n == 0) return total;
    total += n;
  }
}

}  // namespace

TrackProbe probe_track(const std::string& host_path) {
  TrackProbe p;
  int fd = open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    p.why = strerror(errno);
    return p;
  }
  Decoder dec;
  if (!dec.open_fd(fd, &p.why)) return p;
  std::vector<int16_t> buf(static_cast<size_t>(BLOCK_FRAMES) * static_cast<size_t>(dec.channels()));
  // The player's first step: a file whose start gives no sound ends it.
  // A few frames tell, and cost one packet's decoding.
  std::string error;
  int64_t first = dec.read(buf.data(), FIRST_FRAMES, &error);
  if (first <= 0) {
    p.why = first < 0 ? "cannot decode it: " + error : "no sound in it";
    return p;
  }
  // A length measured over the data holds. A header's length holds when
  // the last tenth of a second before it decodes and nothing follows; a
  // seek that a damaged file cannot make, or an end elsewhere, means
  // counting. A few frames either way are the seek's rounding, far below a
  // second.
  const int64_t tail = dec.rate() / 10 > 0 ? dec.rate() / 10 : 1;
  const int64_t slack = dec.rate() / 100;
  int64_t claimed = dec.frames();
  bool known = false;
  if (claimed >= first && dec.frames_measured()) {
    known = true;
  } else if (claimed > first && dec.seek(claimed - tail)) {
    int64_t got = count_to_end(&dec, &buf, &error);
    known = got >= tail - slack && got <= tail + slack;
  } else if (claimed > 0 && claimed <= first) {
    known = claimed == first && dec.read(buf.data(), BLOCK_FRAMES, &error) == 0;
  }
  if (known) {
    p.frames = claimed;
  } else {
    // Counted from a fresh start: a decoder whose seek failed may not
    // find its way back.
    error.clear();
    Decoder again;
    int fd2 = open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    int64_t n = fd2 >= 0 && again.open_fd(fd2, &error) ? count_to_end(&again, &buf, &error) : -1;
    p.frames = n > 0 ? n : first;
    if (!error.empty())
      p.note = "damaged: it plays " + std::to_string(p.frames / dec.rate()) + " s, then " + error;
  }
  if (!dec.cut_short().empty()) p.note = "plays only in part: " + dec.cut_short();
  p.plays = true;
  int64_t seconds = (p.frames + dec.rate() / 2) / dec.rate();
  p.seconds = seconds < 1 ? 1 : seconds > INT32_MAX ? INT32_MAX : static_cast<int>(seconds);
  return p;
}
