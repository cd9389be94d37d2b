// File signatures: every program, image, key file and playlist that the
// daemons use has a ".sig" companion holding a coded signature record; the
// check hashes the whole file and verifies an RSA signature over the digest
// with a built-in key or a key from /dos/pkeys2.e.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/rsa.h"

constexpr size_t SIG_FILE_MAX = 1024;       // largest companion file
constexpr size_t SIG_RECORD_SIZE = 156;     // the decoded signature record
constexpr size_t KEY_RECORD_SIZE = 266;     // one record of /dos/pkeys2.e
constexpr size_t BUILTIN_KEY_SLOTS = 100;
constexpr const char* KEY_FILE = "/dos/pkeys2.e";

struct BuiltinKey {
  uint32_t id_a;
  uint32_t id_b;
  RsaPublicKey key;
};

// Ends with an entry whose ids and bit count are all 0. Generated at build
// time from the provisioning file.
extern const BuiltinKey builtin_keys[BUILTIN_KEY_SLOTS];

// The signature record, as decoded from a companion (little-endian on disk).
struct SignatureRecord {
  uint32_t key_source;   // 0: built-in table; other: key file
  uint32_t key_id_a;
  uint32_t key_id_b;
  uint32_t digest;       // DIGEST_MD4 or DIGEST_MD5
  int32_t start;         // always 0
  int32_t length;        // the file's size
  unsigned char signature[RSA_MAX_LEN];
  uint32_t signature_len;
};

// Writes the companion path of a device path ("a/b.c" -> "a/b.sig", "x" ->
// "x.sig"); false when the path has none.
bool signature_companion(const char* path, char* out, size_t out_size);

// Serialises and parses the 156-byte record.
void signature_record_pack(const SignatureRecord& rec, unsigned char out[SIG_RECORD_SIZE]);
void signature_record_unpack(const unsigned char in[SIG_RECORD_SIZE], SignatureRecord* rec);

// Finds a key by its two ids: in the built-in table (source 0) or in the key
// file. true when found.
bool signature_find_key(uint32_t source, uint32_t id_a, uint32_t id_b, RsaPublicKey* key);

// 1 when the file (a device path) carries a valid signature, 0 otherwise.
// Logs nothing of its own.
int check_file_signature(const char* path);
