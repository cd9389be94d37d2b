// quillib drive on a collection of 5,000 files of mixed formats (MP3 at a
// constant and a variable rate, Ogg Vorbis, Opus, FLAC, WAV, and files no
// player plays), made by the encoders when the benchmark starts: time and
// peak resident memory of a first run onto an empty drive and of a rerun
// onto the drive it made, against a plain copy of the same folder (cp -r)
// measured in the same run; then the peak resident memory of a rerun on a
// drive holding one large WAV. With a second quillib given (the build of
// another revision: QUIL_BASELINE_QUILLIB=PATH or the first argument),
// the same runs of it too, and the ratios of this build to it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/drive.h"
#include "tests/support/music.h"
#include "tests/support/temp_root.h"

namespace {

struct Figures {
  double seconds = 0;
  double peak_mib = 0;
};

// Runs a shell command in a child and measures it: wall time and the peak
// resident memory of the child and what it waited for (the shell's
// command).
Figures measure(const std::string& command) {
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", (command + " >/dev/null 2>&1").c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage ru;
  if (wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "failed: %s\n", command.c_str());
    exit(1);
  }
  Figures f;
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  f.peak_mib = ru.ru_maxrss / 1024.0;
  return f;
}

struct Kind {
  const char* ext;
  const char* encoder_options;
  int rate, channels;
  int share;  // of every 20 files
};
const Kind KINDS[] = {
    {".mp3", "-b 128", 44100, 2, 6}, {".mp3", "-V 2", 44100, 2, 2}, {".ogg", "", 44100, 2, 4},
    {".opus", "", 48000, 2, 3},      {".flac", "", 22050, 1, 2},    {".wav", "", 22050, 1, 2},
    {".m4a", "", 0, 0, 1},  // not playable: a file of junk under a music name
};

// 5,000 files in 100 artists' folders of 5 albums of 10 tracks, each a
// copy of one of a few encoded sounds (so they cost what their format
// costs to read), named "NN - Title".
void make_collection(const std::string& work, const std::string& music) {
  std::vector<std::string> sounds;  // per share slot, the bytes
  int k = 0;
  for (const Kind& kind : KINDS) {
    std::string made = work + "/sound" + std::to_string(k++) + kind.ext;
    if (kind.rate) {
      std::string wav = work + "/src.wav";
      make_wav(wav, 4, "sine 300-900 vol 0.5", kind.rate, kind.channels);
      encode(wav, made, kind.encoder_options);
    } else {
      write_file(made, std::string(60000, 'j'));
    }
    std::string bytes = read_file(made);
    for (int s = 0; s < kind.share; ++s) sounds.push_back(bytes);
  }
  for (int i = 0; i < 5000; ++i) {
    int artist = i / 50, album = i / 10 % 5, track = i % 10 + 1;
    std::string dir = music + "/Artist " + std::to_string(artist) + "/Album " + std::to_string(album);
    if (track == 1) make_dirs(dir);
    size_t slot = static_cast<size_t>(i) % sounds.size();
    const Kind* kind = nullptr;
    size_t at = 0;
    for (const Kind& kd : KINDS) {
      if (slot < at + static_cast<size_t>(kd.share)) {
        kind = &kd;
        break;
      }
      at += static_cast<size_t>(kd.share);
    }
    char name[64];
    snprintf(name, sizeof name, "/%02d - Song %d%s", track, i, kind->ext);
    write_file(dir + name, sounds[slot]);
  }
}

struct Runs {
  Figures first{1e9, 0}, again{1e9, 0};
};

// A first run onto an empty drive and a rerun onto the drive it made,
// kept where better than those of `best`. What earlier runs wrote is on
// the disk before each, so no run pays for another's writing.
void drive_runs(const std::string& command, const std::string& dos, Runs* best) {
  remove_tree(dos);
  make_dirs(dos);
  sync();
  Figures a = measure(command);
  sync();
  Figures b = measure(command);
  if (a.seconds < best->first.seconds) best->first = a;
  if (b.seconds < best->again.seconds) best->again = b;
}

void print_row(const char* what, const Runs& r, double copy_seconds) {
  printf("  %-10s first %7.2f s (%5.2f x cp -r) %7.1f MiB | rerun %7.2f s %7.1f MiB\n", what, r.first.seconds,
         r.first.seconds / copy_seconds, r.first.peak_mib, r.again.seconds, r.again.peak_mib);
}

}  // namespace

int main(int argc, char** argv) {
  const char* env_base = getenv("QUIL_BASELINE_QUILLIB");
  std::string baseline = argc > 1 ? argv[1] : env_base ? env_base : "";
  TempRoot root;
  std::string work = root.dir() + "/work", music = root.dir() + "/music", dos = root.path("/dos");
  make_dirs(work);
  make_collection(work, music);
  std::string ours = binary_dir() + "/tools/quillib/quillib drive --no-speak --music " + shell_word(music) +
                     " --out " + shell_word(dos);
  std::string theirs = baseline.empty() ? "" : baseline + " drive --music " + shell_word(music) + " --out " + shell_word(dos);

  // The floor: copying the folder as it is. Rounds alternate, so a busy
  // moment of a shared machine weighs on all alike.
  double copy = 1e9;
  Runs mine, base;
  for (int round = 0; round < 3; ++round) {
    remove_tree(dos);
    sync();
    copy = std::min(copy, measure("cp -r " + shell_word(music) + " " + shell_word(dos)).seconds);
    drive_runs(ours, dos, &mine);
    if (!theirs.empty()) drive_runs(theirs, dos, &base);
  }
  printf("quillib drive, 5,000 files of mixed formats (250 of them not playable), best of 3:\n");
  printf("  cp -r      %7.2f s\n", copy);
  print_row("this build", mine, copy);
  if (!theirs.empty()) {
    print_row("baseline", base, copy);
    printf("  ratio this build / baseline: first run %.2f (goal: at most 2), rerun %.2f; peak memory %.2f and %.2f\n",
           mine.first.seconds / base.first.seconds, mine.again.seconds / base.again.seconds,
           mine.first.peak_mib / base.first.peak_mib, mine.again.peak_mib / base.again.peak_mib);
  }

  // One large WAV: its rerun compares the copy on the drive with the file.
  remove_tree(music);
  make_dirs(music + "/Long/Recording");
  make_wav(music + "/Long/Recording/01 - Whole Day.wav", 1800, "sine 440 vol 0.3");
  struct stat st;
  stat((music + "/Long/Recording/01 - Whole Day.wav").c_str(), &st);
  printf("one WAV of 1800 s (%.0f MiB), peak resident memory of a rerun:\n",
         static_cast<double>(st.st_size) / (1 << 20));
  Runs big;
  drive_runs(ours, dos, &big);
  printf("  this build %7.1f MiB (%.2f s) - goal: under 64 MiB: %s\n", big.again.peak_mib, big.again.seconds,
         big.again.peak_mib < 64 ? "met" : "NOT met");
  if (!theirs.empty()) {
    Runs b;
    drive_runs(theirs, dos, &b);
    printf("  baseline   %7.1f MiB (%.2f s)\n", b.again.peak_mib, b.again.seconds);
  }
  if (!theirs.empty())
    printf("goal: first run within 2x the baseline: %s\n",
           mine.first.seconds <= 2 * base.first.seconds ? "met" : "NOT met");
  else
    printf("(give a baseline quillib, QUIL_BASELINE_QUILLIB=PATH, for the ratios to it)\n");
  return 0;
}
