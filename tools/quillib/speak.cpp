/*
 * Makes the spoken-name and prompt sound files for a drive with espeak-ng and a built-in tone
 * generator. speak_drive gathers items from the prompt file and from drive_names, and skips each
 * one whose manifest entry matches its description and whose file exists. It forks worker
 * processes, and each takes every jobs-th remaining item. Workers run espeak-ng in their own
 * process, write the files and report one line per item over a pipe, while the parent polls the
 * pipes, counts results and records successes in the manifests. The manifests are written only
 * after every worker has ended, each through a temporary file and a rename.
 */
#include "tools/quillib/speak.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <espeak-ng/speak_lib.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "common/spoken_name.h"
#include "tools/quillib/audio_out.h"

namespace fs = std::filesystem;

namespace {

// Kept in each of the two output folders, with one line per file made, mapping its name to the
// description it was made from, so a later run can tell which files are still current.
constexpr const char* MANIFEST = "quillib-speak.lst";
// Sample rate of tones only; speech files use the rate espeak-ng reports instead.
constexpr int TONE_RATE = 22050;

enum class Kind { speech_wav, speech_mp3, tone };

struct Item {
  std::string folder;  // host folder
  std::string file;    // name within it
  std::string text;    // what is said
  Kind kind = Kind::speech_wav;
  int hz = 0, ms = 0;  // a tone
  std::string description;  // what the file was made from, for the manifest
};

// Drops blanks, tabs and line ends at both ends; an all-blank string gives an empty one.
std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

bool ends_with(const std::string& s, const char* tail) {
  size_t n = strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// ---- the manifest of a folder: file name, tab, what it was made from

std::map<std::string, std::string> read_manifest(const std::string& folder) {
  // Lines without a tab are ignored, and a name listed twice keeps its last description. A missing
  // manifest reads as empty, so every file of that folder is made again.
  std::map<std::string, std::string> m;
  std::ifstream in(folder + "/" + MANIFEST);
  for (std::string line; std::getline(in, line);) {
    size_t tab = line.find('\t');
    if (tab != std::string::npos) m[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return m;
}

// Writes to a .part file and renames it over the manifest, so a reader sees either the old list or
// the new one whole.
bool write_manifest(const std::string& folder, const std::map<std::string, std::string>& m) {
  std::string tmp = folder + "/" + MANIFEST + ".part";
  {
    std::ofstream out(tmp, std::ios::trunc);
    for (const auto& e : m) out << e.first << '\t' << e.second << '\n';
    // A failed write returns before the rename, leaving the old manifest in place.
    if (!out) return false;
  }
  return rename(tmp.c_str(), (folder + "/" + MANIFEST).c_str()) == 0;
}

// ---- sound files

std::vector<short> tone(int hz, int ms) {
  // Worked example: 440 Hz for 100 ms gives n = 22050*100/1000 = 2205 samples, and fade =
  // min(2205/4, 22050/200) = min(551, 110) = 110 samples, a ramp of about 5 ms at each end.
  // Because fade is at most n/4, the two ramps never meet.
  size_t n = static_cast<size_t>(TONE_RATE) * static_cast<size_t>(ms) / 1000;
  size_t fade = std::min<size_t>(n / 4, TONE_RATE / 200);
  std::vector<short> pcm(n);
  for (size_t i = 0; i < n; ++i) {
    double gain = 1.0;
    if (fade && i < fade) gain = static_cast<double>(i) / fade;
    if (fade && n - 1 - i < fade) gain = static_cast<double>(n - 1 - i) / fade;
    // The peak is 12000, well inside the range of a short, so the gain never makes a sample wrap.
    pcm[i] = static_cast<short>(12000 * gain * std::sin(2 * M_PI * hz * static_cast<double>(i) / TONE_RATE));
  }
  return pcm;
}

// ---- speech (inside a worker process: espeak-ng keeps global state)

int collect(short* wav, int count, espeak_EVENT* events) {
  // espeak-ng hands back the user-data pointer given to espeak_Synth, here the caller's vector.
  // Returning 0 lets synthesis go on.
  auto* pcm = static_cast<std::vector<short>*>(events->user_data);
  if (wav && count > 0 && pcm) pcm->insert(pcm->end(), wav, wav + count);
  return 0;
}

// Set by speech_start from espeak_Initialize, which returns the sample rate of its output;
// make_item writes speech at this rate. Each worker process has its own copy.
int speech_rate = 0;

// Fails when espeak-ng cannot initialise or does not know the voice name. The rate is set only
// after the voice is chosen.
bool speech_start(const SpeakOptions& o) {
  speech_rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
  if (speech_rate <= 0) return false;
  espeak_SetSynthCallback(collect);
  if (espeak_SetVoiceByName(o.voice.c_str()) != EE_OK) return false;
  espeak_SetParameter(espeakRATE, o.rate, 0);
  return true;
}

bool say(const std::string& text, std::vector<short>* pcm) {
  pcm->clear();
  // The size counts the terminating NUL, and the vector goes as user data so that collect fills
  // it. With synchronous output, espeak_Synchronize returns only once all samples have been
  // delivered.
  espeak_ERROR e = espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, pcm);
  if (e != EE_OK || espeak_Synchronize() != EE_OK) return false;
  // Text that yields no samples counts as a failure, and make_item reports it as no sound.
  return !pcm->empty();
}

bool make_item(const Item& it, std::string* why) {
  std::vector<short> pcm;
  std::string bytes;
  int rate = TONE_RATE;
  if (it.kind == Kind::tone) {
    pcm = tone(it.hz, it.ms);
  } else {
    rate = speech_rate;
    if (!say(it.text, &pcm)) {
      *why = "espeak-ng made no sound";
      return false;
    }
  }
  // Tones and .wav speech become WAV, and only .mp3 prompts go through the MP3 encoder, in mono.
  if (it.kind == Kind::speech_mp3) {
    if (!mp3_bytes(pcm, rate, 1, 48, &bytes)) {
      *why = "the MP3 encoder failed";
      return false;
    }
  } else {
    bytes = wav_bytes(pcm, rate, 1);
  }
  std::string path = it.folder + "/" + it.file;
  if (!write_whole_file(path, bytes)) {
    *why = "cannot write " + path;
    return false;
  }
  return true;
}

// A worker: makes its items and reports "ok N" or "fail N why" a line each.
[[noreturn]] void worker(const std::vector<Item>& items, const std::vector<size_t>& mine, const SpeakOptions& o,
                         int out) {
  // espeak-ng is started only if this worker has speech to make, so a worker with only tones never
  // needs a voice.
  bool speech = std::any_of(mine.begin(), mine.end(), [&](size_t i) { return items[i].kind != Kind::tone; });
  bool started = !speech || speech_start(o);
  for (size_t i : mine) {
    // Preset to the start failure. make_item overwrites it on its own failures, and when the voice
    // did not start, a speech item keeps this text while tones are still made.
    std::string why = "espeak-ng did not start with the voice " + o.voice;
    bool ok = (started || items[i].kind == Kind::tone) && make_item(items[i], &why);
    // For example, item 7 gives "ok 7" or "fail 7 espeak-ng made no sound"; the parent reads the
    // index back from the fixed offset after the first word.
    std::string line = (ok ? "ok " : "fail ") + std::to_string(i) + (ok ? "" : " " + why) + "\n";
    // Writes the whole line, retrying after a signal. If the pipe can no longer be written, the
    // worker ends with status 1, and the parent counts its unreported items as failed.
    for (size_t done = 0; done < line.size();) {
      ssize_t n = write(out, line.data() + done, line.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) _exit(1);
      done += static_cast<size_t>(n);
    }
  }
  if (speech && started) espeak_Terminate();
  // _exit skips atexit handlers and the flushing of stdio, so nothing buffered before the fork is
  // written twice by the child.
  _exit(0);
}

// Starts the voice once in a child, so a bad voice is told before any work.
bool voice_works(const SpeakOptions& o) {
  // The trial runs in a child, so the parent never initialises espeak-ng's global state before it
  // forks the workers.
  pid_t pid = fork();
  if (pid == 0) _exit(speech_start(o) ? 0 : 1);
  int st = 0;
  return pid > 0 && waitpid(pid, &st, 0) == pid && WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

// Fills items for the prompts folder from FILE = TEXT lines, skipping blank lines and lines
// starting with #. The first bad line stops reading, with its file and line number in the message.
bool read_prompts(const std::string& path, const std::string& folder, const SpeakOptions& o,
                  std::vector<Item>* items, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read the prompt file " + path;
    return false;
  }
  int line_no = 0;
  for (std::string line; std::getline(in, line);) {
    ++line_no;
    std::string t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    size_t eq = t.find('=');
    std::string where = path + ":" + std::to_string(line_no) + ": ";
    if (eq == std::string::npos) {
      *error = where + "expected FILE = TEXT";
      return false;
    }
    Item it;
    it.folder = folder;
    it.file = trim(t.substr(0, eq));
    it.text = trim(t.substr(eq + 1));
    // A name with a slash would reach outside the prompts folder, so it is refused, as is an empty
    // name or text.
    if (it.file.empty() || it.file.find('/') != std::string::npos || it.text.empty()) {
      *error = where + "expected FILE = TEXT (a file name without folders)";
      return false;
    }
    std::istringstream words(it.text);
    std::string first;
    words >> first;
    // A tone is recognised by its first word: "beep.wav = tone 880 150" gives an 880 Hz tone
    // lasting 150 ms. The limits are 20 to 20000 Hz and 1 to 10000 ms, and the name must end in
    // .wav.
    if (first == "tone") {
      if (!(words >> it.hz >> it.ms) || it.hz < 20 || it.hz > 20000 || it.ms < 1 || it.ms > 10000 ||
          !ends_with(it.file, ".wav")) {
        *error = where + "a tone is: FILE.wav = tone HZ MS";
        return false;
      }
      it.kind = Kind::tone;
      it.description = "tone " + std::to_string(it.hz) + " " + std::to_string(it.ms);
    } else if (ends_with(it.file, ".mp3") || ends_with(it.file, ".wav")) {
      it.kind = ends_with(it.file, ".mp3") ? Kind::speech_mp3 : Kind::speech_wav;
    } else {
      *error = where + "a prompt file ends in .mp3 or .wav";
      return false;
    }
    items->push_back(it);
  }
  (void)o;
  return true;
}

// On a terminal the count is rewritten in place with a carriage return. Otherwise a line is
// printed whenever at least a tenth of the total has been done since the last one, and again at
// the end; with 200 files that is every 20.
void show_progress(size_t done, size_t total, bool tty, size_t* last_shown) {
  if (tty) {
    fprintf(stderr, "\rquillib speak: %zu of %zu files", done, total);
    if (done == total) fputc('\n', stderr);
  } else if (done == total || done >= *last_shown + std::max<size_t>(total / 10, 1)) {
    fprintf(stderr, "quillib speak: %zu of %zu files\n", done, total);
    *last_shown = done;
  }
}

}  // namespace

// The path is fixed when the program is built, from QUIL_SOURCE_DIR.
std::string default_prompts_path() { return std::string(QUIL_SOURCE_DIR) + "/tools/quillib/prompts.txt"; }

// Duplicates are kept here, and speak_drive makes one file per distinct file name. A missing
// tracks.db or Profiles folder simply adds nothing.
std::vector<std::string> drive_names(const std::string& dos_dir) {
  std::vector<std::string> names = {"Unnamed Disc", "Empty Disc"};
  const std::string data = dos_dir + "/data/";
  std::ifstream db(data + "tracks.db");
  for (std::string line; std::getline(db, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> cols;
    std::stringstream ss(line);
    // Columns 1 to 4 of each tab-separated row are taken when not blank, never column 0; a row of
    // three columns gives only columns 1 and 2.
    for (std::string c; std::getline(ss, c, '\t');) cols.push_back(c);
    for (size_t c = 1; c <= 4 && c < cols.size(); ++c)
      if (!trim(cols[c]).empty()) names.push_back(cols[c]);
  }
  std::error_code ec;
  // Searches Profiles and one level of folders below it. An iteration error ends the search
  // quietly, keeping the names already found.
  for (fs::recursive_directory_iterator it(data + "Profiles", ec), end; !ec && it != end; it.increment(ec)) {
    if (it.depth() > 1 || it->path().extension() != ".pbx") continue;
    std::ifstream pbx(it->path());
    for (std::string line; std::getline(pbx, line);) {
      size_t eq = line.find('=');
      // Only the first playlist_title line of each .pbx counts. Its value loses line ends and
      // leading blanks, and a blank value adds nothing.
      if (eq == std::string::npos || trim(line.substr(0, eq)) != "playlist_title") continue;
      std::string title = line.substr(eq + 1);
      while (!title.empty() && (title.back() == '\r' || title.back() == '\n')) title.pop_back();
      size_t start = title.find_first_not_of(" \t");
      if (start != std::string::npos) names.push_back(title.substr(start));
      break;
    }
  }
  return names;
}

bool speak_drive(const std::string& dos_dir, const SpeakOptions& o, SpeakSummary* summary, std::string* error) {
  *summary = SpeakSummary();
  const std::string names_dir = dos_dir + "/data/tts", prompts_dir = dos_dir + "/tts";
  std::vector<Item> all;
  if (!read_prompts(o.prompts.empty() ? default_prompts_path() : o.prompts, prompts_dir, o, &all, error))
    return false;
  std::set<std::string> seen;
  for (const std::string& name : drive_names(dos_dir)) {
    char path[SPOKEN_NAME_MAX + 64];
    // spoken_name_path gives the daemons' full path for the name; only its last part is used,
    // placed in names_dir.
    spoken_name_path(name.c_str(), path, sizeof path);
    std::string file = fs::path(path).filename().string();
    // Names that differ only in characters a file name cannot hold share a file.
    if (!seen.insert(file).second) continue;
    Item it;
    it.folder = names_dir;
    it.file = file;
    it.text = name;
    all.push_back(it);
  }
  // Speech descriptions hold the voice and rate, so changing either makes every speech file again.
  // Tone descriptions leave them out and so survive such a change.
  std::string voice = "voice " + o.voice + ", rate " + std::to_string(o.rate) + ": ";
  for (Item& it : all)
    if (it.kind != Kind::tone) it.description = voice + it.text;

  std::error_code ec;
  fs::create_directories(names_dir, ec);
  fs::create_directories(prompts_dir, ec);
  std::map<std::string, std::map<std::string, std::string>> manifests = {
      {names_dir, read_manifest(names_dir)}, {prompts_dir, read_manifest(prompts_dir)}};
  std::vector<size_t> todo;
  for (size_t i = 0; i < all.size(); ++i) {
    const Item& it = all[i];
    auto& m = manifests[it.folder];
    auto known = m.find(it.file);
    // A file is up to date only with the same description in its manifest and a regular file on
    // disk; a deleted file is remade even if its manifest line matches.
    if (known != m.end() && known->second == it.description && fs::is_regular_file(it.folder + "/" + it.file, ec))
      ++summary->up_to_date;
    else
      todo.push_back(i);
  }
  // With nothing to make there is no voice check and no worker, and the manifests are not
  // rewritten.
  if (todo.empty()) return true;
  bool speech = std::any_of(todo.begin(), todo.end(), [&](size_t i) { return all[i].kind != Kind::tone; });
  // Checked once up front, so a wrong voice gives one clear error instead of a failure for every
  // file.
  if (speech && !voice_works(o)) {
    *error = "espeak-ng cannot speak with the voice '" + o.voice + "' (see espeak-ng --voices)";
    return false;
  }

  long cores = sysconf(_SC_NPROCESSORS_ONLN);
  size_t jobs = static_cast<size_t>(o.jobs > 0 ? o.jobs : (cores > 0 ? cores : 1));
  // There are never more workers than files, so no worker starts with an empty share.
  jobs = std::min(jobs, todo.size());
  std::vector<pid_t> pids;
  std::vector<int> fds;
  // Flushes stdio before forking, so output still in a buffer is not written again by each child.
  fflush(nullptr);
  for (size_t w = 0; w < jobs; ++w) {
    std::vector<size_t> mine;
    for (size_t k = w; k < todo.size(); k += jobs) mine.push_back(todo[k]);
    int p[2];
    // If a pipe or fork fails, the workers already started go on. The files meant for the rest are
    // never reported and end up counted as failed.
    if (pipe(p) != 0) break;
    pid_t pid = fork();
    if (pid == 0) {
      close(p[0]);
      // The child drops the read ends of earlier workers' pipes, which it inherited from the
      // parent.
      for (int fd : fds) close(fd);
      worker(all, mine, o, p[1]);
    }
    // The parent closes each write end before the next fork, so only the worker holds it, and the
    // read end reaches end of file once that worker exits.
    close(p[1]);
    if (pid < 0) {
      close(p[0]);
      break;
    }
    pids.push_back(pid);
    fds.push_back(p[0]);
  }
  if (pids.empty()) {
    *error = "cannot start worker processes";
    return false;
  }

  bool tty = o.progress && isatty(2);
  size_t done = 0, last_shown = 0;
  // Holds, for each pipe, the bytes read that do not yet end in a line end, since a read can stop
  // in the middle of a report.
  std::vector<std::string> pending(fds.size());
  size_t open = fds.size();
  // Runs until every pipe has reached end of file or failed. Closed pipes stay in the poll set as
  // -1, which poll ignores.
  while (open > 0) {
    std::vector<pollfd> p;
    for (int fd : fds) p.push_back({fd, POLLIN, 0});
    // A poll error other than an interrupted call stops reading, and whatever was not yet reported
    // then counts as failed.
    if (poll(p.data(), p.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (size_t k = 0; k < fds.size(); ++k) {
      if (fds[k] < 0 || !p[k].revents) continue;
      char buf[4096];
      ssize_t n = read(fds[k], buf, sizeof buf);
      if (n <= 0) {
        close(fds[k]);
        fds[k] = -1;
        --open;
        continue;
      }
      pending[k].append(buf, static_cast<size_t>(n));
      for (size_t nl; (nl = pending[k].find('\n')) != std::string::npos;) {
        std::string line = pending[k].substr(0, nl);
        pending[k].erase(0, nl + 1);
        bool ok = line.compare(0, 3, "ok ") == 0;
        // "ok 12" is read from offset 3 and "fail 12 why" from offset 5, both giving 12. An index
        // outside the items is ignored.
        size_t i = strtoul(line.c_str() + (ok ? 3 : 5), nullptr, 10);
        if (i >= all.size()) continue;
        if (ok) {
          ++summary->made;
          // Only a file made in this run updates the manifest; the entry of a failed file is left
          // as it was.
          manifests[all[i].folder][all[i].file] = all[i].description;
        } else {
          ++summary->failed;
          // The reason starts after the first space past the index. A line with no reason is
          // reported as just failed.
          size_t sp = line.find(' ', 5);
          // On a terminal, a line end first moves past the progress line being rewritten.
          fprintf(stderr, "%squillib speak: %s: %s\n", tty ? "\n" : "", (all[i].folder + "/" + all[i].file).c_str(),
                  sp == std::string::npos ? "failed" : line.c_str() + sp + 1);
        }
        ++done;
        // Progress is shown only for runs of 20 files or more.
        if (o.progress && todo.size() >= 20) show_progress(done, todo.size(), tty, &last_shown);
      }
    }
  }
  for (pid_t pid : pids) waitpid(pid, nullptr, 0);
  // Whatever a worker did not report (it died) counts as failed.
  summary->failed += todo.size() - done;
  // Both manifests are written, keeping the entries of files that this run did not touch.
  for (const auto& m : manifests)
    if (!write_manifest(m.first, m.second)) fprintf(stderr, "quillib speak: cannot write %s/%s\n", m.first.c_str(), MANIFEST);
  return true;
}
