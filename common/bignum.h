// Unsigned big numbers for the RSA public-key operation: at most 33 32-bit
// digits (a 1024-bit modulus and one spare digit), least significant digit
// first, in fixed arrays. Nothing is allocated.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr unsigned BN_MAX_DIGITS = 33;
constexpr unsigned BN_MAX_BYTES = BN_MAX_DIGITS * 4;

struct Bignum {
  uint32_t d[BN_MAX_DIGITS];  // d[0] is the least significant digit
};

// Reads a big-endian byte string of any length. false (and *a = 0) when the
// value has more than BN_MAX_DIGITS significant digits; leading zero bytes
// beyond that are fine.
bool bn_from_bytes(Bignum* a, const unsigned char* in, size_t len);

// Writes a as exactly len big-endian bytes, with leading zeros as needed.
// false when a does not fit in len bytes (out then holds the low len bytes).
bool bn_to_bytes(unsigned char* out, size_t len, const Bignum& a);

// Number of significant digits: 0 for the value 0.
unsigned bn_digits(const Bignum& a);

// -1, 0 or 1 as a is below, equal to or above b.
int bn_cmp(const Bignum& a, const Bignum& b);

// r = base^exp mod modulus; base may be any value, also one not below the
// modulus. r may be the same object as any input. false (r = 0) for a zero
// modulus.
bool bn_mod_exp(Bignum* r, const Bignum& base, const Bignum& exp, const Bignum& modulus);

// Sets a to zero through a write the compiler keeps.
void bn_wipe(Bignum* a);
