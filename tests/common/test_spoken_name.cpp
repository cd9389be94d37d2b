#include "common/spoken_name.h"

#include <gtest/gtest.h>

#include <string>

TEST(SpokenName, UnsafeCharactersBecomeBlanksAndTheFolderIsNeverLeft) {
  // Each case pairs a name with the exact path expected; an empty name still yields ".wav".
  struct Case {
    const char* name;
    const char* path;
  } cases[] = {
      {"A/B", "/dos/data/tts/A B.wav"},
      {"What? \"Yes\": <no> *|\\", "/dos/data/tts/What   Yes    no     .wav"},
      {"../../etc/passwd", "/dos/data/tts/.. .. etc passwd.wav"},
      {"", "/dos/data/tts/.wav"},
      {"Plain Name", "/dos/data/tts/Plain Name.wav"},
      {"AC/DC: Live?", "/dos/data/tts/AC DC  Live .wav"},
      {"a\"b*c<d>e\\f|g", "/dos/data/tts/a b c d e f g.wav"},
  };
  for (const Case& c : cases) {
    char path[512];
    spoken_name_path(c.name, path, sizeof path);
    EXPECT_STREQ(c.path, path) << c.name;
  }
}

TEST(SpokenName, LongNamesAreCutToFitAFileName) {
  std::string name(600, 'x');
  char path[512];
  spoken_name_path(name.c_str(), path, sizeof path);
  // The 600 characters are cut to SPOKEN_NAME_MAX, so the path is the prefix, SPOKEN_NAME_MAX x's
  // and ".wav".
  EXPECT_EQ(std::string("/dos/data/tts/") + std::string(SPOKEN_NAME_MAX, 'x') + ".wav", path);
  char small[8];
  // An 8-byte buffer holds 7 characters plus the terminator.
  spoken_name_safe(name.c_str(), small, sizeof small);
  EXPECT_STREQ("xxxxxxx", small);
}
