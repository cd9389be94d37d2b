// The running states and block functions of the single digest algorithms.
// Internal to the digest dispatcher (digest.cpp); everything else uses
// digest.h. Each state is made of 32-bit words and bytes only, so it has no
// padding and is copied in and out of the 92 bytes that follow the id in a
// DigestState.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t DIGEST_ALGO_STATE_MAX = 92;  // 96-byte state minus the 4-byte id

struct Md2Ctx {
  unsigned char state[16];
  unsigned char checksum[16];
  unsigned char buffer[16];
  uint32_t used;  // bytes waiting in buffer, 0..15
};

// MD4 and MD5 share the layout: four chaining words, a 64-bit byte count
// (two halves) and the pending block.
struct Md4Ctx {
  uint32_t h[4];
  uint32_t count_lo, count_hi;
  unsigned char buffer[64];
};
using Md5Ctx = Md4Ctx;

struct ShsCtx {
  uint32_t h[5];
  uint32_t count_lo, count_hi;
  unsigned char buffer[64];
};

static_assert(sizeof(Md2Ctx) <= DIGEST_ALGO_STATE_MAX, "MD2 state fits the digest state");
static_assert(sizeof(Md4Ctx) <= DIGEST_ALGO_STATE_MAX, "MD4/MD5 state fits the digest state");
static_assert(sizeof(ShsCtx) <= DIGEST_ALGO_STATE_MAX, "SHS state fits the digest state");

void md2_init(Md2Ctx* c);
void md2_update(Md2Ctx* c, const unsigned char* data, size_t len);
void md2_final(Md2Ctx* c, unsigned char out[16]);

void md4_init(Md4Ctx* c);
void md4_update(Md4Ctx* c, const unsigned char* data, size_t len);
void md4_final(Md4Ctx* c, unsigned char out[16]);

void md5_init(Md5Ctx* c);
void md5_update(Md5Ctx* c, const unsigned char* data, size_t len);
void md5_final(Md5Ctx* c, unsigned char out[16]);

void shs_init(ShsCtx* c);
void shs_update(ShsCtx* c, const unsigned char* data, size_t len);
void shs_final(ShsCtx* c, unsigned char out[20]);

// Helpers shared by the 64-byte-block digests (MD4, MD5, SHS): byte-wise
// loads and stores, so the code does not depend on the machine's byte order.
namespace digest_detail {

inline uint32_t rotl(uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t load_le32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint32_t load_be32(const unsigned char* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
inline void store_le32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}
inline void store_be32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

// Adds len to a 64-bit byte count kept as two 32-bit halves.
inline void count_add(uint32_t* lo, uint32_t* hi, size_t len) {
  uint64_t n = static_cast<uint64_t>(len);
  uint32_t add_lo = static_cast<uint32_t>(n);
  uint32_t old = *lo;
  *lo = old + add_lo;
  *hi += static_cast<uint32_t>(n >> 32) + (*lo < old ? 1u : 0u);
}

// Feeds data through a 64-byte block buffer: fills a pending partial block,
// compresses whole blocks straight from the input, keeps the tail. `used` is
// the number of bytes already pending (count mod 64), taken before the count
// is advanced.
template <typename Compress>
void feed_blocks(unsigned char buffer[64], uint32_t used, const unsigned char* data, size_t len,
                 Compress compress) {
  if (used != 0) {
    size_t take = 64 - used;
    if (len < take) {
      for (size_t i = 0; i < len; ++i) buffer[used + i] = data[i];
      return;
    }
    for (size_t i = 0; i < take; ++i) buffer[used + i] = data[i];
    compress(buffer);
    data += take;
    len -= take;
  }
  while (len >= 64) {
    compress(data);
    data += 64;
    len -= 64;
  }
  for (size_t i = 0; i < len; ++i) buffer[i] = data[i];
}

// MD4 and MD5 differ only in their block function: the chaining start, the
// byte count, the padding and the little-endian output are theirs in common.
inline void md_le_init(Md4Ctx* c) {
  *c = Md4Ctx{};
  c->h[0] = 0x67452301u;
  c->h[1] = 0xefcdab89u;
  c->h[2] = 0x98badcfeu;
  c->h[3] = 0x10325476u;
}

template <typename Compress>
void md_le_update(Md4Ctx* c, const unsigned char* data, size_t len, Compress compress) {
  if (len == 0) return;
  uint32_t used = c->count_lo & 63u;
  count_add(&c->count_lo, &c->count_hi, len);
  feed_blocks(c->buffer, used, data, len, compress);
}

// Pads, appends the bit count, writes the digest. The caller wipes the state.
template <typename Compress>
void md_le_final(Md4Ctx* c, unsigned char out[16], Compress compress) {
  unsigned char tail[8];
  store_le32(tail, c->count_lo << 3);
  store_le32(tail + 4, c->count_hi << 3 | c->count_lo >> 29);
  static const unsigned char pad[64] = {0x80};
  uint32_t used = c->count_lo & 63u;
  md_le_update(c, pad, used < 56 ? 56 - used : 120 - used, compress);
  md_le_update(c, tail, 8, compress);
  for (int i = 0; i < 4; ++i) store_le32(out + 4 * i, c->h[i]);
}

}  // namespace digest_detail
