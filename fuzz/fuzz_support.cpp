/*
 * Gives every fuzz target one temporary device root, made at the first call and removed at normal
 * exit. It maps device paths onto that root for writing, reading and removing files. It cuts a
 * multi-file input into its flags byte and parts, and reports a failed property through both
 * standard error and the sanitizer.
 */
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sanitizer/common_interface_defs.h>
#include <ftw.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// With FTW_DEPTH a folder's entries come before the folder, so remove() finds each folder already
// empty.
int remove_entry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

std::string& root_dir() {
  static std::string dir;
  return dir;
}

void remove_root() {
  if (!root_dir().empty()) nftw(root_dir().c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

void make_dirs(const std::string& path) {
  // Creates every prefix ending before a '/' and the whole path, e.g. "/r/dos/a" makes "/r",
  // "/r/dos", "/r/dos/a"; mkdir errors for existing folders are ignored.
  for (size_t i = 1; i <= path.size(); ++i)
    if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
}

}  // namespace

const std::string& fuzz_root() {
  std::string& dir = root_dir();
  if (!dir.empty()) return dir;
  const char* base = getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  std::string templ = std::string(base && *base ? base : "/tmp") + "/quilfuzz-XXXXXX";
  if (!mkdtemp(&templ[0])) {
    perror("mkdtemp");
    abort();
  }
  dir = templ;
  for (const char* sub : {"/dos", "/tmp", "/dev"}) make_dirs(dir + sub);
  setenv("QUIL_ROOT", dir.c_str(), 1);
  atexit(remove_root);
  return dir;
}

void fuzz_write(const std::string& device_path, const void* data, size_t size) {
  std::string path = fuzz_root() + device_path;
  size_t slash = path.rfind('/');
  FILE* f = fopen(path.c_str(), "wb");
  // Folders are made only when the first open fails; the open is then tried once more.
  if (!f && slash != std::string::npos) {
    make_dirs(path.substr(0, slash));
    f = fopen(path.c_str(), "wb");
  }
  if (!f) {
    perror(path.c_str());
    abort();
  }
  // A zero size skips fwrite and leaves an empty file; a failing fclose also aborts.
  if ((size > 0 && fwrite(data, 1, size, f) != size) || fclose(f) != 0) {
    perror(path.c_str());
    abort();
  }
}

void fuzz_write(const std::string& device_path, const std::string& content) {
  fuzz_write(device_path, content.data(), content.size());
}

void fuzz_remove(const std::string& device_path) { unlink((fuzz_root() + device_path).c_str()); }

std::string fuzz_read(const std::string& device_path) {
  std::ifstream f(fuzz_root() + device_path, std::ios::binary);
  // A missing file leaves the stream failed, so the result is empty.
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void FuzzFiles::place(size_t i, const std::string& device_path) const {
  if (has(i))
    fuzz_write(device_path, parts[i]);
  else
    fuzz_remove(device_path);
}

// With count 3, "F" "A" SEP "B" SEP "C" SEP "D" gives flags 'F' and parts "A", "B", "C" SEP "D";
// at most count−1 cuts are made. Empty input gives flags 0 and no parts.
FuzzFiles fuzz_split(const uint8_t* data, size_t size, size_t count) {
  FuzzFiles out;
  if (size == 0 || count == 0) return out;
  out.flags = data[0];
  std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t sep = sizeof FUZZ_SEPARATOR - 1;
  size_t pos = 0;
  while (out.parts.size() + 1 < count) {
    size_t at = rest.find(FUZZ_SEPARATOR, pos);
    if (at == std::string::npos) break;
    out.parts.push_back(rest.substr(pos, at - pos));
    pos = at + sep;
  }
  out.parts.push_back(rest.substr(pos));
  return out;
}

void fuzz_check_failed(const char* what, const char* file, int line) {
  char text[512];
  snprintf(text, sizeof text, "%s:%d: property does not hold: %s", file, line, what);
  fprintf(stderr, "%s\n", text);
  // Also through the sanitizer's report channel, which libFuzzer keeps open
  // when it closes the target's standard error (-close_fd_mask).
  __sanitizer_report_error_summary(text);
  abort();
}

size_t fuzz_touch(const char* text) {
  FUZZ_CHECK(text != nullptr);
  return strlen(text);
}
