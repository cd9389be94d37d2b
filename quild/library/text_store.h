// Compact text storage for the library's caches. Texts are copied into
// 64 KiB chunks and referred to by 32-bit offsets, so a cached text costs
// its bytes and four bytes of reference instead of a heap string each.
//
// Their chunks count toward the library's memory budget (budget.h): a text
// that does not fit is not kept, and the caller shows its default text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Append-only store; offset 0 is the empty text.
class TextArena {
 public:
  static constexpr uint32_t CHUNK_BITS = 16;
  static constexpr uint32_t CHUNK = 1u << CHUNK_BITS;

  TextArena() { clear(); }
  ~TextArena();
  TextArena(const TextArena&) = delete;
  TextArena& operator=(const TextArena&) = delete;
  // A store moved from holds nothing until clear() (its budget went along).
  TextArena(TextArena&& o) noexcept;
  TextArena& operator=(TextArena&& o) noexcept;
  // Copies n bytes (at most CHUNK - 1) and a terminator; the offset of the
  // copy, 0 (the empty text) when n is 0 or the store is full.
  uint32_t add(const char* s, size_t n);
  const char* at(uint32_t off) const {
    return chunks_[off >> CHUNK_BITS].get() + (off & (CHUNK - 1));
  }
  void clear();

 private:
  std::vector<std::unique_ptr<char[]>> chunks_;
  uint32_t used_ = 0;  // bytes used in the last chunk
};

// A store of distinct texts: adding a text that is already held gives the
// offset of the copy held.
class StringPool {
 public:
  ~StringPool();
  uint32_t intern(const char* s, size_t n);
  uint32_t intern(const char* s);
  const char* at(uint32_t id) const { return arena_.at(id); }
  void clear();

 private:
  bool grow();

  TextArena arena_;
  std::vector<uint32_t> slots_;  // open addressing; 0 = free
  size_t count_ = 0;
};

