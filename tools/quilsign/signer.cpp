/*
 * Does the host-side signing work with OpenSSL: loading or generating 1024-bit RSA keys, signing a
 * whole file, and writing its coded signature companion. signer_load_key makes the opaque
 * SignerKey that the other calls use, and signer_free_key releases it. A file goes through
 * signer_sign_file, whose signature bytes signer_write_companion packs, codes and stores next to
 * the file. signer_public_key pads the key's numbers to fixed width, and the key-record and
 * provisioning-line writers emit those padded bytes.
 */
#include "tools/quilsign/signer.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include "common/coder.h"
#include "common/device_root.h"
#include "common/digest.h"
#include "common/rsa.h"

// has_private is false when only a public PEM could be read; signer_sign_file refuses such keys.
struct SignerKey {
  EVP_PKEY* pkey = nullptr;
  bool has_private = false;
};

namespace {

// Reports the oldest queued OpenSSL error. When the queue is empty (e is 0) the text becomes
// "what: failed".
std::string openssl_error(const char* what) {
  char buf[256];
  unsigned long e = ERR_get_error();
  ERR_error_string_n(e, buf, sizeof buf);
  return std::string(what) + ": " + (e ? buf : "failed");
}

// Writes the big-endian number left-padded with zeros to exactly RSA_MAX_LEN bytes. The exponent
// 65537 ends as 01 00 01 after leading zero bytes. A value too large for the buffer makes
// BN_bn2binpad return -1, so the result is false.
bool get_bn(const EVP_PKEY* pkey, const char* name, unsigned char out[RSA_MAX_LEN]) {
  BIGNUM* bn = nullptr;
  if (!EVP_PKEY_get_bn_param(pkey, name, &bn)) return false;
  bool ok = BN_bn2binpad(bn, out, RSA_MAX_LEN) == static_cast<int>(RSA_MAX_LEN);
  BN_free(bn);
  return ok;
}

}  // namespace

SignerKey* signer_load_key(const std::string& pem_path, std::string* error) {
  FILE* f = fopen(pem_path.c_str(), "r");
  if (!f) {
    *error = "cannot open " + pem_path;
    return nullptr;
  }
  auto* key = new SignerKey;
  // The private form is tried first. If it fails, the file is rewound and read again as a public
  // key.
  key->pkey = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
  key->has_private = key->pkey != nullptr;
  if (!key->pkey) {
    rewind(f);
    key->pkey = PEM_read_PUBKEY(f, nullptr, nullptr, nullptr);
  }
  fclose(f);
  if (!key->pkey) {
    *error = openssl_error(("no PEM key in " + pem_path).c_str());
  } else if (EVP_PKEY_get_base_id(key->pkey) != EVP_PKEY_RSA || EVP_PKEY_get_bits(key->pkey) != 1024) {
    *error = pem_path + ": not a 1024-bit RSA key";
  } else {
    return key;
  }
  signer_free_key(key);
  return nullptr;
}

bool signer_new_key(const std::string& pem_path, std::string* error) {
  EVP_PKEY* pkey = EVP_RSA_gen(1024);
  if (!pkey) {
    *error = openssl_error("key generation");
    return false;
  }
  FILE* f = fopen(pem_path.c_str(), "w");
  // f is checked first so that a failed open skips the write. The key is written unencrypted.
  bool ok = f && PEM_write_PrivateKey(f, pkey, nullptr, nullptr, 0, nullptr, nullptr);
  if (f) fclose(f);
  EVP_PKEY_free(pkey);
  if (!ok) *error = "cannot write " + pem_path;
  return ok;
}

void signer_free_key(SignerKey* key) {
  if (!key) return;
  EVP_PKEY_free(key->pkey);
  delete key;
}

// The public half is zeroed first, so on failure out holds no stale bytes.
bool signer_public_key(const SignerKey* key, RsaPublicKey* out) {
  memset(out, 0, sizeof *out);
  out->bits = static_cast<uint16_t>(EVP_PKEY_get_bits(key->pkey));
  return get_bn(key->pkey, OSSL_PKEY_PARAM_RSA_N, out->modulus) &&
         get_bn(key->pkey, OSSL_PKEY_PARAM_RSA_E, out->exponent);
}

bool signer_sign_file(const SignerKey* key, const std::string& path, int digest,
                      std::vector<unsigned char>* signature, std::string* error) {
  if (!key->has_private) {
    *error = "signing needs a private key";
    return false;
  }
  if (digest != DIGEST_MD4 && digest != DIGEST_MD5) {
    *error = "only MD4 and MD5 signatures are accepted";
    return false;
  }
  std::ifstream in(dev_path(path.c_str()), std::ios::binary);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  // Our own digest, so that MD4 needs nothing from OpenSSL's legacy set.
  DigestState st;
  digest_start(&st, digest);
  char piece[4096];
  // read() fails on the last partial block, but gcount still holds its bytes, so they are digested
  // too. A 5000-byte file is fed as 4096 and then 904 bytes, and the loop ends once gcount is 0.
  while (in.read(piece, sizeof piece) || in.gcount() > 0)
    digest_update(&st, reinterpret_cast<unsigned char*>(piece), static_cast<size_t>(in.gcount()));
  unsigned char md[DIGEST_MAX_LEN];
  unsigned md_len = 0;
  digest_finish(&st, md, &md_len);
  unsigned char info[DIGEST_INFO_LEN];
  digest_info_build(info, digest, md);

  // PKCS #1 v1.5 block type 1 over the digest information.
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key->pkey, nullptr);
  size_t len = RSA_MAX_LEN;
  signature->assign(RSA_MAX_LEN, 0);
  // With no message digest set on the context, EVP_PKEY_sign pads and signs the digest information
  // as given, without hashing it again. The file's digest was already taken above.
  bool ok = ctx && EVP_PKEY_sign_init(ctx) > 0 &&
            EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) > 0 &&
            EVP_PKEY_sign(ctx, signature->data(), &len, info, sizeof info) > 0;
  EVP_PKEY_CTX_free(ctx);
  if (!ok) {
    *error = openssl_error("signing");
    return false;
  }
  // len starts at the buffer's capacity and comes back as the real length: 128 bytes for a
  // 1024-bit key.
  signature->resize(len);
  return true;
}

std::vector<unsigned char> signer_companion_bytes(const KeyRef& ref, int digest, int64_t file_size,
                                                  const std::vector<unsigned char>& signature) {
  SignatureRecord rec{};
  rec.key_source = ref.source;
  rec.key_id_a = ref.id_a;
  rec.key_id_b = ref.id_b;
  rec.digest = static_cast<uint32_t>(digest);
  // Start 0 with the file's full length makes the signature cover the whole file. The caller keeps
  // file_size within int32 range.
  rec.start = 0;
  rec.length = static_cast<int32_t>(file_size);
  // A longer signature is cut to RSA_MAX_LEN, so signature_len never exceeds the record's field.
  size_t n = signature.size() < RSA_MAX_LEN ? signature.size() : RSA_MAX_LEN;
  memcpy(rec.signature, signature.data(), n);
  rec.signature_len = static_cast<uint32_t>(n);
  unsigned char raw[SIG_RECORD_SIZE];
  signature_record_pack(rec, raw);
  // A byte costs at most 18 bits in the code.
  std::vector<unsigned char> coded(SIG_RECORD_SIZE * 18 / 8 + 1, 0);
  size_t bits = code_encode(raw, sizeof raw, coded.data(), coded.size());
  // The header is the bit count in 4 little-endian bytes, followed by the whole bytes that hold
  // those bits. For example, 1000 bits give bytes E8 03 00 00 and 125 coded bytes, 129 bytes in
  // all.
  std::vector<unsigned char> out(4 + (bits + 7) / 8);
  out[0] = static_cast<unsigned char>(bits);
  out[1] = static_cast<unsigned char>(bits >> 8);
  out[2] = static_cast<unsigned char>(bits >> 16);
  out[3] = static_cast<unsigned char>(bits >> 24);
  memcpy(out.data() + 4, coded.data(), out.size() - 4);
  return out;
}

bool signer_write_companion(const std::string& path, const KeyRef& ref, int digest,
                            const std::vector<unsigned char>& signature, std::string* error) {
  // Opening at the end makes tellg return the file's size.
  std::ifstream in(dev_path(path.c_str()), std::ios::binary | std::ios::ate);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  int64_t size = static_cast<int64_t>(in.tellg());
  // An empty file is refused, and so is one over INT32_MAX bytes, which could not be stored in the
  // record's int32 length.
  if (size <= 0 || size > INT32_MAX) {
    *error = path + ": only files of 1 byte to 2 GiB can be signed";
    return false;
  }
  char companion[300];
  // The companion's name comes from the device path as given. Only the opening of files goes
  // through dev_path.
  if (!signature_companion(path.c_str(), companion, sizeof companion)) {
    *error = path + ": this path has no signature companion";
    return false;
  }
  std::vector<unsigned char> bytes = signer_companion_bytes(ref, digest, size, signature);
  // Any earlier companion is overwritten.
  std::ofstream out(dev_path(companion), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    *error = std::string("cannot write ") + companion;
    return false;
  }
  return true;
}

// The layout is id_a and id_b as 4 little-endian bytes each, bits as 2 little-endian bytes, then
// the padded modulus and exponent at offsets 10 and 10 + RSA_MAX_LEN. KEY_RECORD_SIZE must be at
// least 10 + 2 * RSA_MAX_LEN.
std::vector<unsigned char> signer_key_record(const RsaPublicKey& key, uint32_t id_a, uint32_t id_b) {
  std::vector<unsigned char> rec(KEY_RECORD_SIZE);
  for (int i = 0; i < 4; ++i) {
    rec[i] = static_cast<unsigned char>(id_a >> (8 * i));
    rec[4 + i] = static_cast<unsigned char>(id_b >> (8 * i));
  }
  rec[8] = static_cast<unsigned char>(key.bits);
  rec[9] = static_cast<unsigned char>(key.bits >> 8);
  memcpy(&rec[10], key.modulus, RSA_MAX_LEN);
  memcpy(&rec[10 + RSA_MAX_LEN], key.exponent, RSA_MAX_LEN);
  return rec;
}

// This produces "key ID_A ID_B BITS MODULUS EXPONENT", with both numbers written as lowercase hex
// of their full padded arrays, leading zero bytes included. hex holds two digits and the
// terminating NUL.
std::string signer_provision_line(const RsaPublicKey& key, uint32_t id_a, uint32_t id_b) {
  std::string line = "key " + std::to_string(id_a) + " " + std::to_string(id_b) + " " +
                     std::to_string(key.bits) + " ";
  char hex[3];
  for (unsigned char b : key.modulus) {
    snprintf(hex, sizeof hex, "%02x", b);
    line += hex;
  }
  line += " ";
  for (unsigned char b : key.exponent) {
    snprintf(hex, sizeof hex, "%02x", b);
    line += hex;
  }
  return line;
}
