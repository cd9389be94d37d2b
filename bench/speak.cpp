// quillib speak: spoken names made per second with one worker process and
// with one per core, on the same synthetic library in the same run. The
// ratio shows what the second core brings (goal: both cores used, a ratio
// near the number of cores).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "bench/goal.h"
#include "tests/support/drive.h"
#include "tests/support/run.h"
#include "tests/support/temp_root.h"

namespace {

// Seconds to speak the library of `dos` from scratch with `jobs` workers.
double speak_seconds(const std::string& quillib, const std::string& dos, int jobs) {
  remove_tree(dos + "/data/tts");
  remove_tree(dos + "/tts");
  auto t0 = std::chrono::steady_clock::now();
  if (run(quillib + " speak --out " + dos + " --jobs " + std::to_string(jobs)) != 0) {
    fprintf(stderr, "quillib speak failed\n");
    exit(1);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

size_t files_in(const std::string& dir) {
  size_t n = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    n += e.path().extension() == ".wav";
  return n;
}

}  // namespace

int main() {
  TempRoot root;
  std::string quillib = binary_dir() + "/tools/quillib/quillib", dos = root.path("/dos");
  if (run(quillib + " synth --tracks 300 --playlists 10 --no-sign --out " + dos) != 0) {
    fprintf(stderr, "quillib synth failed\n");
    return 1;
  }
  long cores = sysconf(_SC_NPROCESSORS_ONLN);
  int all = cores > 0 ? static_cast<int>(cores) : 1;
  // The better of two runs of each, alternated, so a busy moment of a
  // shared machine weighs on both alike.
  double one = 1e9, many = 1e9;
  for (int round = 0; round < 2; ++round) {
    one = std::min(one, speak_seconds(quillib, dos, 1));
    many = std::min(many, speak_seconds(quillib, dos, all));
  }
  size_t names = files_in(dos + "/data/tts");
  printf("quillib speak, %zu names (and the prompts) of a 300-track library:\n", names);
  printf("  1 worker:    %8.1f names/s\n", names / one);
  printf("  %d workers:   %8.1f names/s\n", all, names / many);
  printf("  ratio %d workers / 1 worker: %.2f\n", all, one / many);
  // Near the number of cores: at least three quarters of it.
  std::string goal = "ratio near " + std::to_string(all) + " (at least " + std::to_string(0.75 * all).substr(0, 4) + ")";
  report_goal(goal.c_str(), one / many >= 0.75 * all);
  return 0;
}
