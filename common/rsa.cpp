// RSA public-key decryption of PKCS #1 v1.5 signature blocks (block type 1)
// and the check of a finished digest against such a signature.
#include "common/rsa.h"

#include <cstring>

#include "common/bignum.h"
#include "common/wipe.h"

namespace {

// The DER prefix of the digest information up to the algorithm number:
// SEQUENCE { SEQUENCE { OID 1.2.840.113549.2.<id>, NULL }, OCTET STRING[16] }.
const unsigned char DIGEST_INFO_HEAD[13] = {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a,
                                            0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02};
const unsigned char DIGEST_INFO_MID[4] = {0x05, 0x00, 0x04, 0x10};
constexpr unsigned DIGEST_INFO_ID_AT = 13;

// The smallest block: 00 01, eight bytes of ff, 00.
constexpr unsigned PKCS1_OVERHEAD = 11;

int state_id(const DigestState* st) {
  int32_t id;
  std::memcpy(&id, st->bytes, sizeof id);
  return id;
}

bool signature_id(int id) { return id == DIGEST_MD2 || id == DIGEST_MD4 || id == DIGEST_MD5; }

}  // namespace

bool rsa_key_usable(const RsaPublicKey* key) {
  if (key->bits == 0 || key->bits > 8 * RSA_MAX_LEN) return false;
  const unsigned char* e = key->exponent;
  if ((e[RSA_MAX_LEN - 1] & 1u) == 0) return false;  // even (or zero)
  for (unsigned i = 0; i + 1 < RSA_MAX_LEN; ++i)
    if (e[i] != 0) return true;
  return e[RSA_MAX_LEN - 1] >= 3;
}

void digest_info_build(unsigned char out[DIGEST_INFO_LEN], int id, const unsigned char digest[16]) {
  std::memcpy(out, DIGEST_INFO_HEAD, sizeof DIGEST_INFO_HEAD);
  out[DIGEST_INFO_ID_AT] = static_cast<unsigned char>(id);
  std::memcpy(out + 14, DIGEST_INFO_MID, sizeof DIGEST_INFO_MID);
  std::memcpy(out + 18, digest, 16);
}

int rsa_public_decrypt(unsigned char* out, unsigned* out_len, const unsigned char* in,
                       unsigned in_len, const RsaPublicKey* key) {
  *out_len = 0;
  // A key without bits or with more than the 128 bytes we hold cannot be
  // used; the modulus length is then out of range like an oversized input.
  if (!rsa_key_usable(key)) return RE_LEN;
  const unsigned k = (key->bits + 7u) / 8u;
  if (in_len > k) return RE_LEN;

  Bignum c, n, e, m;
  unsigned char block[RSA_MAX_LEN];
  int result = DIGEST_OK;

  bn_from_bytes(&c, in, in_len);  // at most 128 bytes: always fits
  bn_from_bytes(&n, key->modulus, RSA_MAX_LEN);
  bn_from_bytes(&e, key->exponent, RSA_MAX_LEN);

  unsigned char mod_check[RSA_MAX_LEN];
  if (!bn_to_bytes(mod_check, k, n)) {
    // The modulus has more significant bytes than the bit count admits: the
    // result would not fit the k-byte block.
    result = RE_LEN;
  } else if (bn_cmp(c, n) >= 0) {
    result = RE_DATA;  // also catches a zero modulus
  } else {
    bn_mod_exp(&m, c, e, n);
    bn_to_bytes(block, k, m);  // m < n fits in k bytes

    // 00 01, a run of ff, 00, then the payload; the run must be at least
    // eight bytes long.
    unsigned i = 2;
    if (k < PKCS1_OVERHEAD || block[0] != 0x00 || block[1] != 0x01) {
      result = RE_DATA;
    } else {
      while (i < k - 1 && block[i] == 0xff) ++i;
      if (block[i] != 0x00) {
        result = RE_DATA;
      } else {
        ++i;
        const unsigned len = k - i;
        if (len + PKCS1_OVERHEAD > k) {
          result = RE_DATA;
        } else {
          std::memcpy(out, block + i, len);
          *out_len = len;
        }
      }
    }
  }

  secure_wipe(block, sizeof block);
  secure_wipe(mod_check, sizeof mod_check);
  bn_wipe(&c);
  bn_wipe(&n);
  bn_wipe(&e);
  bn_wipe(&m);
  return result;
}

int verify_start(DigestState* st, int id) {
  if (!signature_id(id)) return RE_DIGEST_ALGORITHM;
  return digest_start(st, id);
}

int verify_finish(DigestState* st, const unsigned char* sig, unsigned sig_len,
                  const RsaPublicKey* key) {
  if (sig_len > RSA_MAX_LEN) return RE_LEN;

  const int id = state_id(st);
  unsigned char digest[DIGEST_MAX_LEN];
  unsigned char built[DIGEST_INFO_LEN];
  unsigned char decrypted[RSA_MAX_LEN];
  unsigned digest_len = 0;
  unsigned decrypted_len = 0;
  int result;

  if (!signature_id(id)) {
    // Not a state from verify_start (never started, finished, or a digest
    // that signatures do not use).
    std::memset(st->bytes, 0, sizeof st->bytes);
    result = RE_DIGEST_ALGORITHM;
  } else {
    digest_finish(st, digest, &digest_len);
    digest_info_build(built, id, digest);
    if (rsa_public_decrypt(decrypted, &decrypted_len, sig, sig_len, key) != DIGEST_OK) {
      result = RE_PUBLIC_KEY;
    } else if (decrypted_len != DIGEST_INFO_LEN || decrypted[DIGEST_INFO_ID_AT] != id ||
               std::memcmp(decrypted, built, DIGEST_INFO_LEN) != 0) {
      result = RE_SIGNATURE;
    } else {
      result = DIGEST_OK;
      digest_start(st, id);
    }
  }

  secure_wipe(digest, sizeof digest);
  secure_wipe(built, sizeof built);
  secure_wipe(decrypted, sizeof decrypted);
  return result;
}
