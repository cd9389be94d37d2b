// The Secure Hash Standard in its first (1993) form. It differs from SHA-1
// in one place only: the message schedule expands the words without the
// one-bit left rotation, so the digests differ from SHA-1's.
#include <cstring>

#include "common/digest_algos.h"
#include "common/wipe.h"

using namespace digest_detail;

namespace {

void compress(uint32_t st[5], const unsigned char block[64]) {
  uint32_t w[80];
  for (int i = 0; i < 16; ++i) w[i] = load_be32(block + 4 * i);
  for (int i = 16; i < 80; ++i) w[i] = w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16];  // no rotation

  uint32_t a = st[0], b = st[1], c = st[2], d = st[3], e = st[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t fn, k;
    if (i < 20) {
      fn = (b & c) | (~b & d);
      k = 0x5a827999u;
    } else if (i < 40) {
      fn = b ^ c ^ d;
      k = 0x6ed9eba1u;
    } else if (i < 60) {
      fn = (b & c) | (b & d) | (c & d);
      k = 0x8f1bbcdcu;
    } else {
      fn = b ^ c ^ d;
      k = 0xca62c1d6u;
    }
    uint32_t t = rotl(a, 5) + fn + e + w[i] + k;
    e = d;
    d = c;
    c = rotl(b, 30);
    b = a;
    a = t;
  }

  st[0] += a;
  st[1] += b;
  st[2] += c;
  st[3] += d;
  st[4] += e;
  secure_wipe(w, sizeof w);
}

}  // namespace

void shs_init(ShsCtx* c) {
  std::memset(c, 0, sizeof *c);
  c->h[0] = 0x67452301u;
  c->h[1] = 0xefcdab89u;
  c->h[2] = 0x98badcfeu;
  c->h[3] = 0x10325476u;
  c->h[4] = 0xc3d2e1f0u;
}

void shs_update(ShsCtx* c, const unsigned char* data, size_t len) {
  if (len == 0) return;
  uint32_t used = c->count_lo & 63u;
  count_add(&c->count_lo, &c->count_hi, len);
  feed_blocks(c->buffer, used, data, len, [c](const unsigned char* b) { compress(c->h, b); });
}

void shs_final(ShsCtx* c, unsigned char out[20]) {
  unsigned char tail[8];  // bit count, big-endian
  store_be32(tail, c->count_hi << 3 | c->count_lo >> 29);
  store_be32(tail + 4, c->count_lo << 3);
  static const unsigned char pad[64] = {0x80};
  uint32_t used = c->count_lo & 63u;
  shs_update(c, pad, used < 56 ? 56 - used : 120 - used);
  shs_update(c, tail, 8);
  for (int i = 0; i < 5; ++i) store_be32(out + 4 * i, c->h[i]);
  secure_wipe(c, sizeof *c);
}
