// The PC side of file signatures: RSA keys, ".sig" companions in the coded
// format, key-file records and provisioning lines for the built-in table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/signature.h"

struct SignerKey;  // an RSA private key (OpenSSL)

struct KeyRef {
  uint32_t source = 0;  // 0: built-in table; 1: key file
  uint32_t id_a = 1;
  uint32_t id_b = 1;
};

// Loads a PEM key (private, or public where only the public half is used);
// nullptr and a message in *error on failure. The key must be 1024 bits.
SignerKey* signer_load_key(const std::string& pem_path, std::string* error);
// Makes a new 1024-bit key (exponent 65537) and writes it as PEM.
bool signer_new_key(const std::string& pem_path, std::string* error);
void signer_free_key(SignerKey* key);

// The public half in the daemons' form.
bool signer_public_key(const SignerKey* key, RsaPublicKey* out);

// Files to sign are named by their device paths (QUIL_ROOT honoured), since
// the companion's name follows from the path the daemons use. Key files are
// plain host paths.

// Signs the whole file with digest DIGEST_MD5 or DIGEST_MD4 into the
// signature bytes (128).
bool signer_sign_file(const SignerKey* key, const std::string& path, int digest,
                      std::vector<unsigned char>* signature, std::string* error);

// The coded companion of a file: 4-byte bit count, then the coded record.
std::vector<unsigned char> signer_companion_bytes(const KeyRef& ref, int digest, int64_t file_size,
                                                  const std::vector<unsigned char>& signature);
// Writes the companion of `path`; false and a message on failure.
bool signer_write_companion(const std::string& path, const KeyRef& ref, int digest,
                            const std::vector<unsigned char>& signature, std::string* error);

// One 266-byte record of the key file.
std::vector<unsigned char> signer_key_record(const RsaPublicKey& key, uint32_t id_a, uint32_t id_b);
// One line of the provisioning file.
std::string signer_provision_line(const RsaPublicKey& key, uint32_t id_a, uint32_t id_b);
