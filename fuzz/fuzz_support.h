// What the fuzz targets share: a temporary device root made once per run,
// files written at device paths, and inputs that carry several files.
//
// A multi-file input is a flags byte followed by the files' contents, one
// after the other, cut at FUZZ_SEPARATOR. A file that the input does not
// reach (fewer separators than files) is absent from the drive; an empty
// part is an empty file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr char FUZZ_SEPARATOR[] = "\n--quil-fuzz-file--\n";

// Makes a fresh device root under TMPDIR (with dos/, tmp/ and dev/) and sets
// QUIL_ROOT to it; the folder is removed when the process exits normally.
// Later calls return the same root.
const std::string& fuzz_root();

// Writes a whole file at a device path, creating its folders; removes one.
void fuzz_write(const std::string& device_path, const void* data, size_t size);
void fuzz_write(const std::string& device_path, const std::string& content);
void fuzz_remove(const std::string& device_path);
// The whole content of a file at a device path; empty when it is missing.
std::string fuzz_read(const std::string& device_path);

struct FuzzFiles {
  uint8_t flags = 0;
  std::vector<std::string> parts;  // at most `count`; the last takes the rest

  bool has(size_t i) const { return i < parts.size(); }
  // Writes part i at the device path, or removes the file when the input
  // holds no part i.
  void place(size_t i, const std::string& device_path) const;
};

// Cuts an input into its flags byte and up to `count` files.
FuzzFiles fuzz_split(const uint8_t* data, size_t size, size_t count);

// Ends the run with a crash report when a property of the code under test
// does not hold, so that libFuzzer keeps the input.
#define FUZZ_CHECK(cond)                                               \
  do {                                                                 \
    if (!(cond)) fuzz_check_failed(#cond, __FILE__, __LINE__);         \
  } while (0)
[[noreturn]] void fuzz_check_failed(const char* what, const char* file, int line);

// Reads every byte of a returned text, so that the address sanitizer sees
// a text that runs past its buffer; returns its length.
size_t fuzz_touch(const char* text);
