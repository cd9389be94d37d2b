// MD5 message digest (RFC 1321).

#include "common/digest_algos.h"
#include "common/wipe.h"

using namespace digest_detail;

namespace {

// The sine-derived additive constants, one per step.
const uint32_t K[64] = {
    0xd76aa478u, 0xe8c7b756u, 0x242070dbu, 0xc1bdceeeu, 0xf57c0fafu, 0x4787c62au, 0xa8304613u,
    0xfd469501u, 0x698098d8u, 0x8b44f7afu, 0xffff5bb1u, 0x895cd7beu, 0x6b901122u, 0xfd987193u,
    0xa679438eu, 0x49b40821u, 0xf61e2562u, 0xc040b340u, 0x265e5a51u, 0xe9b6c7aau, 0xd62f105du,
    0x02441453u, 0xd8a1e681u, 0xe7d3fbc8u, 0x21e1cde6u, 0xc33707d6u, 0xf4d50d87u, 0x455a14edu,
    0xa9e3e905u, 0xfcefa3f8u, 0x676f02d9u, 0x8d2a4c8au, 0xfffa3942u, 0x8771f681u, 0x6d9d6122u,
    0xfde5380cu, 0xa4beea44u, 0x4bdecfa9u, 0xf6bb4b60u, 0xbebfbc70u, 0x289b7ec6u, 0xeaa127fau,
    0xd4ef3085u, 0x04881d05u, 0xd9d4d039u, 0xe6db99e5u, 0x1fa27cf8u, 0xc4ac5665u, 0xf4292244u,
    0x432aff97u, 0xab9423a7u, 0xfc93a039u, 0x655b59c3u, 0x8f0ccc92u, 0xffeff47du, 0x85845dd1u,
    0x6fa87e4fu, 0xfe2ce6e0u, 0xa3014314u, 0x4e0811a1u, 0xf7537e82u, 0xbd3af235u, 0x2ad7d2bbu,
    0xeb86d391u};

// Left-rotation amounts: four per round.
const unsigned S[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

void compress(uint32_t st[4], const unsigned char block[64]) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = load_le32(block + 4 * i);
  uint32_t a = st[0], b = st[1], c = st[2], d = st[3];

  for (int i = 0; i < 64; ++i) {
    uint32_t fn;
    int k;
    switch (i / 16) {
      case 0: fn = (b & c) | (~b & d); k = i; break;
      case 1: fn = (b & d) | (c & ~d); k = (5 * i + 1) % 16; break;
      case 2: fn = b ^ c ^ d; k = (3 * i + 5) % 16; break;
      default: fn = c ^ (b | ~d); k = (7 * i) % 16; break;
    }
    uint32_t t = b + rotl(a + fn + x[k] + K[i], S[i / 16][i % 4]);
    a = d; d = c; c = b; b = t;
  }

  st[0] += a;
  st[1] += b;
  st[2] += c;
  st[3] += d;
  secure_wipe(x, sizeof x);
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
