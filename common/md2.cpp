// MD2 message digest (RFC 1319). Works on 16-byte blocks; the final padding
// is n bytes of value n, followed by a block of the running checksum.
#include <cstring>

#include "common/digest_algos.h"
#include "common/wipe.h"

namespace {

// A permutation of 0..255 built from the digits of pi.
const unsigned char S[256] = {
    41,  46,  67,  201, 162, 216, 124, 1,   61,  54,  84,  161, 236, 240, 6,   19,
    98,  167, 5,   243, 192, 199, 115, 140, 152, 147, 43,  217, 188, 76,  130, 202,
    30,  155, 87,  60,  253, 212, 224, 22,  103, 66,  111, 24,  138, 23,  229, 18,
    190, 78,  196, 214, 218, 158, 222, 73,  160, 251, 245, 142, 187, 47,  238, 122,
    169, 104, 121, 145, 21,  178, 7,   63,  148, 194, 16,  137, 11,  34,  95,  33,
    128, 127, 93,  154, 90,  144, 50,  39,  53,  62,  204, 231, 191, 247, 151, 3,
    255, 25,  48,  179, 72,  165, 181, 209, 215, 94,  146, 42,  172, 86,  170, 198,
    79,  184, 56,  210, 150, 164, 125, 182, 118, 252, 107, 226, 156, 116, 4,   241,
    69,  157, 112, 89,  100, 113, 135, 32,  134, 91,  207, 101, 230, 45,  168, 2,
    27,  96,  37,  173, 174, 176, 185, 246, 28,  70,  97,  105, 52,  64,  126, 15,
    85,  71,  163, 35,  221, 81,  175, 58,  195, 92,  249, 206, 186, 197, 234, 38,
    44,  83,  13,  110, 133, 40,  132, 9,   211, 223, 205, 244, 65,  129, 77,  82,
    106, 220, 55,  200, 108, 193, 171, 250, 36,  225, 123, 8,   12,  189, 177, 74,
    120, 136, 149, 139, 227, 99,  232, 109, 233, 203, 213, 254, 59,  0,   29,  57,
    242, 239, 183, 14,  102, 88,  208, 228, 166, 119, 114, 248, 235, 117, 75,  10,
    49,  68,  80,  180, 143, 237, 31,  26,  219, 153, 141, 51,  159, 17,  131, 20};

void compress(Md2Ctx* c, const unsigned char block[16]) {
  unsigned char x[48];
  for (int i = 0; i < 16; ++i) {
    x[i] = c->state[i];
    x[16 + i] = block[i];
    x[32 + i] = static_cast<unsigned char>(c->state[i] ^ block[i]);
  }
  unsigned t = 0;
  for (unsigned round = 0; round < 18; ++round) {
    for (int k = 0; k < 48; ++k) {
      x[k] = static_cast<unsigned char>(x[k] ^ S[t]);
      t = x[k];
    }
    t = (t + round) & 0xffu;
  }
  std::memcpy(c->state, x, 16);

  unsigned char l = c->checksum[15];
  for (int i = 0; i < 16; ++i) {
    c->checksum[i] = static_cast<unsigned char>(c->checksum[i] ^ S[block[i] ^ l]);
    l = c->checksum[i];
  }
  secure_wipe(x, sizeof x);
}

}  // namespace

void md2_init(Md2Ctx* c) { std::memset(c, 0, sizeof *c); }

void md2_update(Md2Ctx* c, const unsigned char* data, size_t len) {
  c->used &= 15u;  // keeps the index inside the buffer even for a damaged state
  for (size_t i = 0; i < len; ++i) {
    c->buffer[c->used++] = data[i];
    if (c->used == 16) {
      compress(c, c->buffer);
      c->used = 0;
    }
  }
}

void md2_final(Md2Ctx* c, unsigned char out[16]) {
  unsigned char pad[16];
  unsigned n = 16 - (c->used & 15u);
  std::memset(pad, static_cast<int>(n), n);
  md2_update(c, pad, n);
  unsigned char sum[16];
  std::memcpy(sum, c->checksum, 16);
  md2_update(c, sum, 16);
  std::memcpy(out, c->state, 16);
  secure_wipe(sum, sizeof sum);
  secure_wipe(c, sizeof *c);
}
