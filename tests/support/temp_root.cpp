/*
 * Makes a fresh device root under TMPDIR (or /tmp) with dos/, tmp/ and dev/, points QUIL_ROOT at
 * it, and on destruction restores the previous QUIL_ROOT and deletes the tree. Device paths map to
 * host paths by prefixing the root, and the free helpers do the host-side file work.
 */
#include "tests/support/temp_root.h"

#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <ftw.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {
int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
  return remove(path);
}
}  // namespace

void remove_tree(const std::string& path) {
  // FTW_DEPTH visits a folder's contents before the folder, so remove() finds it empty; FTW_PHYS
  // removes links themselves, never their targets.
  nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

void make_dirs(const std::string& path) {
  // Each prefix ending before a '/' is created, then the whole path: "a/b/c" makes "a", "a/b",
  // "a/b/c". Existing folders just fail quietly, and starting at 1 skips the empty prefix of an
  // absolute path.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
  }
}

void write_file(const std::string& path, const std::string& content) {
  size_t slash = path.rfind('/');
  // slash > 0 leaves out a file directly under "/", whose parent needs no creating.
  if (slash != std::string::npos && slash > 0) make_dirs(path.substr(0, slash));
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) throw std::runtime_error("cannot write " + path);
  f << content;
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  // A file that cannot be opened yields an empty string.
  s << f.rdbuf();
  return s.str();
}

TempRoot::TempRoot() {
  const char* base = getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  std::string templ = std::string(base && *base ? base : "/tmp") + "/quilroot-XXXXXX";
  if (!mkdtemp(&templ[0])) throw std::runtime_error("mkdtemp failed");
  dir_ = templ;
  make_dirs(dir_ + "/dos");
  make_dirs(dir_ + "/tmp");
  make_dirs(dir_ + "/dev");
  // The old value is kept so the destructor can put it back, or unset the variable when there was
  // none.
  const char* old = getenv("QUIL_ROOT");
  if (old) {
    had_root_ = true;
    old_root_ = old;
  }
  setenv("QUIL_ROOT", dir_.c_str(), 1);
}

TempRoot::~TempRoot() {
  if (had_root_)
    setenv("QUIL_ROOT", old_root_.c_str(), 1);
  else
    unsetenv("QUIL_ROOT");
  // The environment is restored before the tree goes.
  remove_tree(dir_);
}

void TempRoot::write(const std::string& device_path, const std::string& content) const {
  write_file(path(device_path), content);
}

std::string TempRoot::read(const std::string& device_path) const {
  return read_file(path(device_path));
}

bool TempRoot::exists(const std::string& device_path) const {
  struct stat st;
  return stat(path(device_path).c_str(), &st) == 0;
}
