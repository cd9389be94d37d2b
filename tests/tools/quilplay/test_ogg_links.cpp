// The links of chained Ogg files, found by walking page headers: files
// joined whole, a file cut inside a page, and bytes that are no page.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "tests/support/music.h"
#include "tests/support/temp_root.h"
#include "tools/quilplay/ogg_links.h"

namespace {

std::vector<std::pair<off_t, off_t>> links_of(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  off_t size = lseek(fd, 0, SEEK_END);
  std::vector<std::pair<off_t, off_t>> out;
  for (const ByteRange& r : ogg_links(fd, size)) out.emplace_back(r.start, r.end);
  close(fd);
  return out;
}

TEST(OggLinks, FoundAtEveryStreamsFirstPage) {
  TempRoot root;
  std::string dir = root.dir() + "/";
  make_wav(dir + "a.wav", 1);
  make_wav(dir + "b.wav", 1, "sine 660");
  encode(dir + "a.wav", dir + "a.ogg");
  encode(dir + "b.wav", dir + "b.opus");
  std::string a = read_file(dir + "a.ogg"), b = read_file(dir + "b.opus");
  const off_t na = static_cast<off_t>(a.size()), nb = static_cast<off_t>(b.size());
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::pair<off_t, off_t>> links;
  } cases[] = {
      {"one stream", a, {{0, na}}},
      {"two", a + b, {{0, na}, {na, na + nb}}},
      {"three", a + b + a, {{0, na}, {na, na + nb}, {na + nb, 2 * na + nb}}},
      // Cut inside the second stream's first page: the rest is the last link's.
      {"cut", a + b.substr(0, 20), {{0, na + 20}}},
      {"junk between", a + "junk" + b, {{0, na + 4 + nb}}},
      {"not ogg", "RIFF....WAVE", {{0, 12}}},
      {"empty", "", {{0, 0}}},
  };
  for (const Case& k : cases) {
    write_file(dir + "x.ogg", k.bytes);
    EXPECT_EQ(links_of(dir + "x.ogg"), k.links) << k.name;
  }
}

}  // namespace
