// Message digests chosen by a small number: MD2, MD4, MD5 and the Secure
// Hash Standard in its first (1993) form. Fixed work areas, nothing allocated.
#pragma once

#include <cstddef>
#include <cstdint>

enum DigestId : int {
  DIGEST_MD2 = 2,
  DIGEST_SHS = 3,  // the 1993 standard: no rotation in the message schedule
  DIGEST_MD4 = 4,
  DIGEST_MD5 = 5,
};

// Result codes shared by the digests and the RSA verification.
enum DigestResult : int {
  DIGEST_OK = 0,
  RE_DATA = 1025,            // malformed data: value not below the modulus, bad padding
  RE_DIGEST_ALGORITHM = 1026,
  RE_LEN = 1030,             // a length out of range
  RE_PUBLIC_KEY = 1034,      // the public-key operation failed
  RE_SIGNATURE = 1035,       // the signature does not match the digest
};

// 96 bytes: the digest id followed by the running state of that algorithm.
// Callers wipe it (memset to 0) when they are done.
struct DigestState {
  alignas(8) unsigned char bytes[96];
};
static_assert(sizeof(DigestState) == 96, "the digest state is 96 bytes");

constexpr unsigned DIGEST_MAX_LEN = 20;

// 0, or RE_DIGEST_ALGORITHM for an id other than 2..5.
int digest_start(DigestState* st, int id);
// Any count, any number of calls. 0; RE_DIGEST_ALGORITHM for a state that
// was never started or is already finished (all zeros).
int digest_update(DigestState* st, const unsigned char* data, size_t len);
// Writes 16 bytes (20 for DIGEST_SHS), sets *len, and wipes the state. 0;
// for a state that was never started: RE_DIGEST_ALGORITHM, *len = 0.
int digest_finish(DigestState* st, unsigned char* out, unsigned* len);
