// MD5 message digest (RFC 1321).

#include "common/digest_algos.h"
#include "common/wipe.h"

using namespace digest_detail;

namespace {

// The four round functions in forms that need fewer operations than their
// textbook definitions: F = (b & c) | (~b & d), G = (b & d) | (c & ~d).
inline uint32_t F(uint32_t b, uint32_t c, uint32_t d) { return d ^ (b & (c ^ d)); }
inline uint32_t G(uint32_t b, uint32_t c, uint32_t d) { return c ^ (d & (b ^ c)); }
inline uint32_t H(uint32_t b, uint32_t c, uint32_t d) { return b ^ c ^ d; }
inline uint32_t I(uint32_t b, uint32_t c, uint32_t d) { return c ^ (b | ~d); }

// One step: a = b + ((a + fn(b, c, d) + word + constant) <<< s). The word and
// the constant are added first; they do not wait for the previous step.
template <uint32_t (*Fn)(uint32_t, uint32_t, uint32_t)>
inline void step(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t word, uint32_t k, unsigned s) {
  a += word + k;
  a += Fn(b, c, d);
  a = rotl(a, s) + b;
}

// G's two terms have no bit in common, so G is also their sum; the term
// without b (the value the previous step just made) is added early.
template <>
inline void step<G>(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t word, uint32_t k,
                    unsigned s) {
  a += word + k + (c & ~d);
  a += b & d;
  a = rotl(a, s) + b;
}

// The 64 steps written out, with the sine-derived constants of RFC 1321 and
// the words read straight from the block (the block is the caller's, so no
// copy of the message is left behind to wipe).
void compress(uint32_t st[4], const unsigned char* p) {
  uint32_t a = st[0], b = st[1], c = st[2], d = st[3];
  auto x = [p](int i) { return load_le32(p + 4 * i); };

  step<F>(a, b, c, d, x(0), 0xd76aa478u, 7);
  step<F>(d, a, b, c, x(1), 0xe8c7b756u, 12);
  step<F>(c, d, a, b, x(2), 0x242070dbu, 17);
  step<F>(b, c, d, a, x(3), 0xc1bdceeeu, 22);
  step<F>(a, b, c, d, x(4), 0xf57c0fafu, 7);
  step<F>(d, a, b, c, x(5), 0x4787c62au, 12);
  step<F>(c, d, a, b, x(6), 0xa8304613u, 17);
  step<F>(b, c, d, a, x(7), 0xfd469501u, 22);
  step<F>(a, b, c, d, x(8), 0x698098d8u, 7);
  step<F>(d, a, b, c, x(9), 0x8b44f7afu, 12);
  step<F>(c, d, a, b, x(10), 0xffff5bb1u, 17);
  step<F>(b, c, d, a, x(11), 0x895cd7beu, 22);
  step<F>(a, b, c, d, x(12), 0x6b901122u, 7);
  step<F>(d, a, b, c, x(13), 0xfd987193u, 12);
  step<F>(c, d, a, b, x(14), 0xa679438eu, 17);
  step<F>(b, c, d, a, x(15), 0x49b40821u, 22);

  step<G>(a, b, c, d, x(1), 0xf61e2562u, 5);
  step<G>(d, a, b, c, x(6), 0xc040b340u, 9);
  step<G>(c, d, a, b, x(11), 0x265e5a51u, 14);
  step<G>(b, c, d, a, x(0), 0xe9b6c7aau, 20);
  step<G>(a, b, c, d, x(5), 0xd62f105du, 5);
  step<G>(d, a, b, c, x(10), 0x02441453u, 9);
  step<G>(c, d, a, b, x(15), 0xd8a1e681u, 14);
  step<G>(b, c, d, a, x(4), 0xe7d3fbc8u, 20);
  step<G>(a, b, c, d, x(9), 0x21e1cde6u, 5);
  step<G>(d, a, b, c, x(14), 0xc33707d6u, 9);
  step<G>(c, d, a, b, x(3), 0xf4d50d87u, 14);
  step<G>(b, c, d, a, x(8), 0x455a14edu, 20);
  step<G>(a, b, c, d, x(13), 0xa9e3e905u, 5);
  step<G>(d, a, b, c, x(2), 0xfcefa3f8u, 9);
  step<G>(c, d, a, b, x(7), 0x676f02d9u, 14);
  step<G>(b, c, d, a, x(12), 0x8d2a4c8au, 20);

  step<H>(a, b, c, d, x(5), 0xfffa3942u, 4);
  step<H>(d, a, b, c, x(8), 0x8771f681u, 11);
  step<H>(c, d, a, b, x(11), 0x6d9d6122u, 16);
  step<H>(b, c, d, a, x(14), 0xfde5380cu, 23);
  step<H>(a, b, c, d, x(1), 0xa4beea44u, 4);
  step<H>(d, a, b, c, x(4), 0x4bdecfa9u, 11);
  step<H>(c, d, a, b, x(7), 0xf6bb4b60u, 16);
  step<H>(b, c, d, a, x(10), 0xbebfbc70u, 23);
  step<H>(a, b, c, d, x(13), 0x289b7ec6u, 4);
  step<H>(d, a, b, c, x(0), 0xeaa127fau, 11);
  step<H>(c, d, a, b, x(3), 0xd4ef3085u, 16);
  step<H>(b, c, d, a, x(6), 0x04881d05u, 23);
  step<H>(a, b, c, d, x(9), 0xd9d4d039u, 4);
  step<H>(d, a, b, c, x(12), 0xe6db99e5u, 11);
  step<H>(c, d, a, b, x(15), 0x1fa27cf8u, 16);
  step<H>(b, c, d, a, x(2), 0xc4ac5665u, 23);

  step<I>(a, b, c, d, x(0), 0xf4292244u, 6);
  step<I>(d, a, b, c, x(7), 0x432aff97u, 10);
  step<I>(c, d, a, b, x(14), 0xab9423a7u, 15);
  step<I>(b, c, d, a, x(5), 0xfc93a039u, 21);
  step<I>(a, b, c, d, x(12), 0x655b59c3u, 6);
  step<I>(d, a, b, c, x(3), 0x8f0ccc92u, 10);
  step<I>(c, d, a, b, x(10), 0xffeff47du, 15);
  step<I>(b, c, d, a, x(1), 0x85845dd1u, 21);
  step<I>(a, b, c, d, x(8), 0x6fa87e4fu, 6);
  step<I>(d, a, b, c, x(15), 0xfe2ce6e0u, 10);
  step<I>(c, d, a, b, x(6), 0xa3014314u, 15);
  step<I>(b, c, d, a, x(13), 0x4e0811a1u, 21);
  step<I>(a, b, c, d, x(4), 0xf7537e82u, 6);
  step<I>(d, a, b, c, x(11), 0xbd3af235u, 10);
  step<I>(c, d, a, b, x(2), 0x2ad7d2bbu, 15);
  step<I>(b, c, d, a, x(9), 0xeb86d391u, 21);

  st[0] += a;
  st[1] += b;
  st[2] += c;
  st[3] += d;
}

}  // namespace

void md5_init(Md5Ctx* c) { md_le_init(c); }

void md5_update(Md5Ctx* c, const unsigned char* data, size_t len) {
  md_le_update(c, data, len, [c](const unsigned char* b) { compress(c->h, b); });
}

void md5_final(Md5Ctx* c, unsigned char out[16]) {
  md_le_final(c, out, [c](const unsigned char* b) { compress(c->h, b); });
  secure_wipe(c, sizeof *c);
}
