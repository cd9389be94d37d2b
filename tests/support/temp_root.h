// A temporary device root for tests: a fresh directory with dos/ and tmp/,
// set as QUIL_ROOT while the object lives, removed afterwards.
#pragma once

#include <string>

class TempRoot {
 public:
  TempRoot();
  ~TempRoot();
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;

  const std::string& dir() const { return dir_; }
  // The real path of a device path under this root.
  std::string path(const std::string& device_path) const { return dir_ + device_path; }
  // Writes a file at a device path (parent folders created).
  void write(const std::string& device_path, const std::string& content) const;
  std::string read(const std::string& device_path) const;
  bool exists(const std::string& device_path) const;

 private:
  std::string dir_;
  std::string old_root_;
  bool had_root_ = false;
};

// Creates the folders of a path (like mkdir -p).
void make_dirs(const std::string& path);
// Removes a folder and everything in it.
void remove_tree(const std::string& path);
// Whole-file helpers on host paths.
void write_file(const std::string& path, const std::string& content);
std::string read_file(const std::string& path);
