// MD4 message digest (RFC 1320).

#include "common/digest_algos.h"
#include "common/wipe.h"

using namespace digest_detail;

namespace {

inline uint32_t f(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
inline uint32_t g(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (x & z) | (y & z); }
inline uint32_t h(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }

void compress(uint32_t st[4], const unsigned char block[64]) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = load_le32(block + 4 * i);
  uint32_t a = st[0], b = st[1], c = st[2], d = st[3];

  // Round 1: words in order, shifts 3 7 11 19.
  static const unsigned s1[4] = {3, 7, 11, 19};
  for (int i = 0; i < 16; ++i) {
    uint32_t t = rotl(a + f(b, c, d) + x[i], s1[i % 4]);
    a = d; d = c; c = b; b = t;
  }
  // Round 2: words by column (0 4 8 12, 1 5 9 13, ...), shifts 3 5 9 13.
  static const unsigned s2[4] = {3, 5, 9, 13};
  for (int i = 0; i < 16; ++i) {
    int k = (i % 4) * 4 + i / 4;
    uint32_t t = rotl(a + g(b, c, d) + x[k] + 0x5a827999u, s2[i % 4]);
    a = d; d = c; c = b; b = t;
  }
  // Round 3: words in bit-reversed order, shifts 3 9 11 15.
  static const unsigned s3[4] = {3, 9, 11, 15};
  static const int k3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
  for (int i = 0; i < 16; ++i) {
    uint32_t t = rotl(a + h(b, c, d) + x[k3[i]] + 0x6ed9eba1u, s3[i % 4]);
    a = d; d = c; c = b; b = t;
  }

  st[0] += a;
  st[1] += b;
  st[2] += c;
  st[3] += d;
  secure_wipe(x, sizeof x);
}

}  // namespace

void md4_init(Md4Ctx* c) { md_le_init(c); }

void md4_update(Md4Ctx* c, const unsigned char* data, size_t len) {
  md_le_update(c, data, len, [c](const unsigned char* b) { compress(c->h, b); });
}

void md4_final(Md4Ctx* c, unsigned char out[16]) {
  md_le_final(c, out, [c](const unsigned char* b) { compress(c->h, b); });
  secure_wipe(c, sizeof *c);
}
