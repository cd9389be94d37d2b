/*
 * Holds the caches' texts in two layers. TextArena appends terminated copies into fixed chunks and
 * returns offsets that pack the chunk index above the position inside the chunk. StringPool keeps
 * a linear-probing hash table of those offsets over one arena, so each distinct text is stored
 * once. Both charge chunk and table bytes to the library budget before allocating, and give them
 * back on clear, move and destruction.
 */
#include "quild/library/text_store.h"

#include <cstring>

#include "quild/library/budget.h"

namespace {

// Offsets keep CHUNK_BITS low bits for the position, so the high bits bound the chunk index: with
// 16 bits, at most 65536 chunks.
constexpr size_t MAX_CHUNKS = size_t{1} << (32 - TextArena::CHUNK_BITS);

bool take_budget(size_t bytes) { return library_budget_take(bytes); }
void give_budget(size_t bytes) { library_budget_give(bytes); }

uint32_t text_hash(const char* s, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; ++i) {
    h ^= static_cast<unsigned char>(s[i]);
    h *= 16777619u;
  }
  return h;
}

}  // namespace


void TextArena::clear() {
  give_budget(chunks_.size() * CHUNK);
  chunks_.clear();
  // The first chunk holds the empty text; it is always there (and counted,
  // even beyond the budget).
  library_budget_force(CHUNK);
  chunks_.emplace_back(new char[CHUNK]);
  chunks_[0][0] = '\0';
  // Starting past the first terminator keeps every later text at a nonzero offset, so 0 always
  // means the empty text. A new chunk restarts at position 0, but its nonzero index keeps the
  // offset nonzero.
  used_ = 1;
}

TextArena::~TextArena() { give_budget(chunks_.size() * CHUNK); }

TextArena::TextArena(TextArena&& o) noexcept : chunks_(std::move(o.chunks_)), used_(o.used_) {
  o.chunks_.clear();
  o.used_ = 0;
}

TextArena& TextArena::operator=(TextArena&& o) noexcept {
  if (this != &o) {
    give_budget(chunks_.size() * CHUNK);
    chunks_ = std::move(o.chunks_);
    used_ = o.used_;
    o.chunks_.clear();
    o.used_ = 0;
  }
  return *this;
}

uint32_t TextArena::add(const char* s, size_t n) {
  if (n == 0) return 0;
  if (n > CHUNK - 1) n = CHUNK - 1;
  // A text that does not fit the rest of the last chunk opens a new chunk; the unused tail of the
  // old chunk is never filled.
  if (used_ + n + 1 > CHUNK) {
    if (chunks_.size() >= MAX_CHUNKS || !take_budget(CHUNK)) return 0;
    chunks_.emplace_back(new char[CHUNK]);
    used_ = 0;
  }
  char* dst = chunks_.back().get() + used_;
  memcpy(dst, s, n);
  dst[n] = '\0';
  uint32_t off = static_cast<uint32_t>(((chunks_.size() - 1) << CHUNK_BITS) | used_);
  used_ += static_cast<uint32_t>(n + 1);
  return off;
}

void StringPool::clear() {
  arena_.clear();
  give_budget(slots_.size() * sizeof(uint32_t));
  std::vector<uint32_t>().swap(slots_);
  count_ = 0;
}

StringPool::~StringPool() { give_budget(slots_.size() * sizeof(uint32_t)); }

bool StringPool::grow() {
  // Sizes stay powers of two (1024, then doubled) so a mask can replace the modulo.
  size_t size = slots_.empty() ? 1024 : slots_.size() * 2;
  if (!take_budget(size * sizeof(uint32_t))) return false;
  std::vector<uint32_t> old;
  old.swap(slots_);
  give_budget(old.size() * sizeof(uint32_t));
  slots_.assign(size, 0);
  size_t mask = slots_.size() - 1;
  for (uint32_t id : old) {
    if (!id) continue;
    const char* s = arena_.at(id);
    size_t i = text_hash(s, strlen(s)) & mask;
    while (slots_[i]) i = (i + 1) & mask;
    slots_[i] = id;
  }
  return true;
}

uint32_t StringPool::intern(const char* s) { return intern(s, strlen(s)); }

uint32_t StringPool::intern(const char* s, size_t n) {
  if (n == 0) return 0;
  if (n > TextArena::CHUNK - 1) n = TextArena::CHUNK - 1;
  // The table stays at most three quarters full: with 1024 slots, adding a text while 768 are held
  // grows it to 2048 first. A failed grow gives 0, the empty text.
  if ((count_ + 1) * 4 > slots_.size() * 3 && !grow()) return 0;
  size_t mask = slots_.size() - 1;
  size_t i = text_hash(s, n) & mask;
  for (; slots_[i]; i = (i + 1) & mask) {
    const char* held = arena_.at(slots_[i]);
    if (strncmp(held, s, n) == 0 && held[n] == '\0') return slots_[i];
  }
  uint32_t id = arena_.add(s, n);
  if (!id) return 0;
  slots_[i] = id;
  ++count_;
  return id;
}
