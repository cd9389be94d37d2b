// RSA public-key operations for signature checks: PKCS #1 v1.5 block type 1
// decryption and the verification of a digest against a signature.
#pragma once

#include <cstdint>

#include "common/digest.h"

constexpr unsigned RSA_MAX_LEN = 128;  // bytes of a 1024-bit modulus

// Bit count, then modulus and exponent, both big-endian and right-aligned
// (leading zero bytes for shorter values). Modulus length = (bits + 7) / 8.
struct RsaPublicKey {
  uint16_t bits;
  unsigned char modulus[RSA_MAX_LEN];
  unsigned char exponent[RSA_MAX_LEN];
};

// Length of the DER digest information for a 16-byte digest.
constexpr unsigned DIGEST_INFO_LEN = 34;

// Builds the digest information for digest id `id` (2, 4 or 5) and a
// 16-byte digest into out[34].
void digest_info_build(unsigned char out[DIGEST_INFO_LEN], int id, const unsigned char digest[16]);

// A key that RSA verification may use: 1 to 1024 bits and an odd exponent of
// at least 3. An exponent of 1 makes every "signature" its own message, and
// an even exponent is no RSA key; both are refused wherever a key is used.
bool rsa_key_usable(const RsaPublicKey* key);

// PKCS #1 v1.5 block type 1 public-key decryption. out must hold
// RSA_MAX_LEN bytes. 0, RE_DATA or RE_LEN (also for an unusable key: bit
// count 0 or above 1024, a modulus longer than the bit count says, or an
// exponent that rsa_key_usable refuses).
int rsa_public_decrypt(unsigned char* out, unsigned* out_len, const unsigned char* in,
                       unsigned in_len, const RsaPublicKey* key);

// Starts a digest for signature use: RE_DIGEST_ALGORITHM also for DIGEST_SHS.
int verify_start(DigestState* st, int id);
// Finishes the digest and checks the signature with the key: 0 on a match,
// else RE_LEN, RE_PUBLIC_KEY or RE_SIGNATURE (RE_DIGEST_ALGORITHM for a state
// that verify_start did not make). After a match the state is restarted for
// the same digest id. A key with 0 or more than 1024 bits, or whose modulus
// is longer than its bit count says, fails the public-key operation.
int verify_finish(DigestState* st, const unsigned char* sig, unsigned sig_len,
                  const RsaPublicKey* key);
