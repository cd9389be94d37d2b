// Big-number arithmetic for the RSA public-key operation: schoolbook
// multiplication into a double-length product and Knuth's long division
// (The Art of Computer Programming, vol. 2, 4.3.1, algorithm D) for the
// remainder; 64-bit intermediates throughout.
#include "common/bignum.h"

#include <cstring>

#include "common/wipe.h"

namespace {

constexpr unsigned PRODUCT_DIGITS = 2 * BN_MAX_DIGITS;

unsigned sig_digits(const uint32_t* a, unsigned n) {
  while (n > 0 && a[n - 1] == 0) --n;
  return n;
}

unsigned leading_zero_bits(uint32_t x) {  // x != 0
  unsigned n = 0;
  while (!(x & 0x80000000u)) {
    x <<= 1;
    ++n;
  }
  return n;
}

// r[0..vn) = u[0..un) mod v[0..vn), where v[vn-1] != 0 and un <= PRODUCT_DIGITS.
// r must not overlap u or v.
void mod_digits(uint32_t* r, const uint32_t* u, unsigned un, const uint32_t* v, unsigned vn) {
  if (un < vn) {
    std::memset(r, 0, vn * sizeof *r);
    std::memcpy(r, u, un * sizeof *u);
    return;
  }
  if (vn == 1) {
    uint64_t rem = 0;
    for (unsigned i = un; i-- > 0;) rem = ((rem << 32) | u[i]) % v[0];
    r[0] = static_cast<uint32_t>(rem);
    return;
  }

  // Normalise: shift both so the divisor's top digit has its high bit set,
  // which keeps each estimated quotient digit at most two too large.
  uint32_t nv[BN_MAX_DIGITS];
  uint32_t nu[PRODUCT_DIGITS + 1];
  const unsigned s = leading_zero_bits(v[vn - 1]);
  for (unsigned i = vn - 1; i > 0; --i)
    nv[i] = (v[i] << s) | (s ? v[i - 1] >> (32 - s) : 0);
  nv[0] = v[0] << s;
  nu[un] = s ? u[un - 1] >> (32 - s) : 0;
  for (unsigned i = un - 1; i > 0; --i)
    nu[i] = (u[i] << s) | (s ? u[i - 1] >> (32 - s) : 0);
  nu[0] = u[0] << s;

  const uint64_t base = uint64_t(1) << 32;
  for (unsigned j = un - vn + 1; j-- > 0;) {
    // Estimate the quotient digit from the top two digits, then correct it
    // with the third.
    uint64_t num = (uint64_t(nu[j + vn]) << 32) | nu[j + vn - 1];
    uint64_t qhat = num / nv[vn - 1];
    uint64_t rhat = num % nv[vn - 1];
    while (qhat >= base || qhat * nv[vn - 2] > ((rhat << 32) | nu[j + vn - 2])) {
      --qhat;
      rhat += nv[vn - 1];
      if (rhat >= base) break;
    }

    // nu[j..j+vn] -= qhat * nv
    uint64_t carry = 0;
    uint32_t borrow = 0;
    for (unsigned i = 0; i < vn; ++i) {
      uint64_t p = qhat * nv[i] + carry;
      carry = p >> 32;
      uint64_t t = uint64_t(nu[i + j]) - uint32_t(p) - borrow;
      nu[i + j] = uint32_t(t);
      borrow = (t >> 32) ? 1u : 0u;
    }
    uint64_t t = uint64_t(nu[j + vn]) - carry - borrow;
    nu[j + vn] = uint32_t(t);

    if (t >> 32) {
      // The estimate was one too large (rare): add the divisor back once.
      uint64_t c = 0;
      for (unsigned i = 0; i < vn; ++i) {
        uint64_t sum = uint64_t(nu[i + j]) + nv[i] + c;
        nu[i + j] = uint32_t(sum);
        c = sum >> 32;
      }
      nu[j + vn] += uint32_t(c);
    }
  }

  // The remainder is in nu[0..vn), still shifted left by s.
  for (unsigned i = 0; i + 1 < vn; ++i) r[i] = (nu[i] >> s) | (s ? nu[i + 1] << (32 - s) : 0);
  r[vn - 1] = nu[vn - 1] >> s;

  secure_wipe(nu, sizeof nu);
  secure_wipe(nv, sizeof nv);
}

// r[0..mn) = a[0..mn) * b[0..mn) mod m[0..mn); a and b are below m.
// r may be the same array as a or b.
void mod_mul(uint32_t* r, const uint32_t* a, const uint32_t* b, const uint32_t* m, unsigned mn) {
  uint32_t t[PRODUCT_DIGITS];
  std::memset(t, 0, 2 * mn * sizeof *t);
  const unsigned an = sig_digits(a, mn);
  const unsigned bn = sig_digits(b, mn);
  for (unsigned i = 0; i < an; ++i) {
    uint64_t carry = 0;
    for (unsigned k = 0; k < bn; ++k) {
      // (2^32-1)^2 + 2 * (2^32-1) = 2^64 - 1: no overflow.
      uint64_t p = uint64_t(a[i]) * b[k] + t[i + k] + carry;
      t[i + k] = uint32_t(p);
      carry = p >> 32;
    }
    t[i + bn] = uint32_t(carry);
  }
  mod_digits(r, t, an + bn, m, mn);
  secure_wipe(t, sizeof t);
}

}  // namespace

bool bn_from_bytes(Bignum* a, const unsigned char* in, size_t len) {
  std::memset(a->d, 0, sizeof a->d);
  for (size_t i = 0; i < len; ++i) {
    size_t pos = len - 1 - i;  // byte position counted from the least significant end
    if (in[i] == 0) continue;
    if (pos >= BN_MAX_BYTES) {
      std::memset(a->d, 0, sizeof a->d);
      return false;
    }
    a->d[pos / 4] |= uint32_t(in[i]) << (8 * (pos % 4));
  }
  return true;
}

bool bn_to_bytes(unsigned char* out, size_t len, const Bignum& a) {
  for (size_t i = 0; i < len; ++i) {
    size_t pos = len - 1 - i;
    out[i] = pos < BN_MAX_BYTES ? static_cast<unsigned char>(a.d[pos / 4] >> (8 * (pos % 4))) : 0;
  }
  for (size_t pos = len; pos < BN_MAX_BYTES; ++pos)
    if ((a.d[pos / 4] >> (8 * (pos % 4))) & 0xffu) return false;
  return true;
}

unsigned bn_digits(const Bignum& a) { return sig_digits(a.d, BN_MAX_DIGITS); }

int bn_cmp(const Bignum& a, const Bignum& b) {
  for (unsigned i = BN_MAX_DIGITS; i-- > 0;) {
    if (a.d[i] != b.d[i]) return a.d[i] < b.d[i] ? -1 : 1;
  }
  return 0;
}

bool bn_mod_exp(Bignum* r, const Bignum& base, const Bignum& exp, const Bignum& modulus) {
  const unsigned mn = bn_digits(modulus);
  if (mn == 0) {
    bn_wipe(r);
    return false;
  }

  // Left-to-right binary method: square for every exponent bit, multiply by
  // the base where the bit is set. Time grows with the exponent's length.
  uint32_t b[BN_MAX_DIGITS];
  uint32_t acc[BN_MAX_DIGITS];
  uint32_t e[BN_MAX_DIGITS];
  std::memcpy(e, exp.d, sizeof e);
  mod_digits(b, base.d, bn_digits(base), modulus.d, mn);  // base mod m

  // acc = 1 mod m (0 when m is 1).
  uint32_t one[1] = {1};
  mod_digits(acc, one, 1, modulus.d, mn);

  const unsigned en = sig_digits(e, BN_MAX_DIGITS);
  for (unsigned i = en; i-- > 0;) {
    for (unsigned bit = 32; bit-- > 0;) {
      mod_mul(acc, acc, acc, modulus.d, mn);
      if ((e[i] >> bit) & 1u) mod_mul(acc, acc, b, modulus.d, mn);
    }
  }

  std::memset(r->d, 0, sizeof r->d);
  std::memcpy(r->d, acc, mn * sizeof *acc);
  secure_wipe(b, sizeof b);
  secure_wipe(acc, sizeof acc);
  secure_wipe(e, sizeof e);
  return true;
}

void bn_wipe(Bignum* a) { secure_wipe(a->d, sizeof a->d); }
