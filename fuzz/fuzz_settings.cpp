// The settings reader over a settings file whose whole text is the input:
// keys asked with and without a section, each twice, so that the answer
// from the cache is compared with the one read from the file.
#include <cstring>

#include "common/settings.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr const char* PATH = "/dos/data/Profiles/Profiles.ini";

struct Question {
  const char* section;
  const char* key;
};

// More questions than the cache keeps answers for one file, so that
// answers beyond its slots are read from the file every time.
const Question QUESTIONS[] = {
    {nullptr, "active_profile"}, {nullptr, "num_discs"},     {"Default", "num_discs"},
    {"default", "num_discs"},    {"Default", "startup_sound"}, {"Kids", "check_mag_random"},
    {nullptr, "player.mp3"},     {nullptr, "a"},             {"a", "a"},
    {nullptr, ""},               {"", ""},                   {"[x]", "b"},
    {nullptr, "playlist_title"},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_root();
  fuzz_write(PATH, data, size);
  ini_flush();
  for (const Question& q : QUESTIONS) {
    char first[INI_VALUE_SIZE] = "";
    char again[INI_VALUE_SIZE] = "";
    int r1 = ini_get(PATH, q.section, q.key, first);
    int r2 = ini_get(PATH, q.section, q.key, again);
    FUZZ_CHECK(r1 == 0 || r1 == -2);
    FUZZ_CHECK(r1 == r2);
    FUZZ_CHECK(fuzz_touch(first) < INI_VALUE_SIZE);
    FUZZ_CHECK(strcmp(first, again) == 0);
    bool flag = ini_get_flag(PATH, q.section, q.key);
    FUZZ_CHECK(flag == (r1 == 0 && ini_value_is_set(first)));
  }
  // A file that cannot be opened.
  char value[INI_VALUE_SIZE] = "kept";
  FUZZ_CHECK(ini_get("/dos/data/none.ini", nullptr, "a", value) == -1);
  FUZZ_CHECK(strcmp(value, "kept") == 0);
  return 0;
}
