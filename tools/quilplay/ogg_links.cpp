#include "tools/quilplay/ogg_links.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

// A page header: "OggS", version, flags, granule position (8), serial
// number (4), page number (4), checksum (4), segment count, then one
// length byte per segment.
constexpr size_t HEADER = 27;
constexpr unsigned char FIRST_PAGE = 0x02;

ssize_t read_at(int fd, unsigned char* buf, size_t n, off_t at) {
  ssize_t r;
  do {
    r = pread(fd, buf, n, at);
  } while (r < 0 && errno == EINTR);
  return r;
}

}  // namespace

std::vector<ByteRange> ogg_links(int fd, off_t size) {
  std::vector<ByteRange> links;
  off_t link_start = 0, at = 0;
  // A stream's first pages (several when streams are interleaved) open a
  // link; a first page after any other page opens the next one.
  bool in_first_pages = true;
  unsigned char page[HEADER + 255];
  while (at + static_cast<off_t>(HEADER) <= size) {
    ssize_t n = read_at(fd, page, sizeof page, at);
    if (n < static_cast<ssize_t>(HEADER) || memcmp(page, "OggS", 4) != 0) break;
    size_t segments = page[26];
    if (static_cast<size_t>(n) < HEADER + segments) break;
    off_t body = 0;
    for (size_t i = 0; i < segments; ++i) body += page[HEADER + i];
    bool first = (page[5] & FIRST_PAGE) != 0;
    if (first && !in_first_pages && at > link_start) {
      links.push_back({link_start, at});
      link_start = at;
    }
    in_first_pages = first;
    at += static_cast<off_t>(HEADER + segments) + body;
  }
  links.push_back({link_start, size});
  return links;
}
