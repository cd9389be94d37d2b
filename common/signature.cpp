#include "common/signature.h"

#include <cstdio>
#include <cstring>

#include "common/coder.h"
#include "common/device_root.h"
#include "common/error_log.h"
#include "common/wipe.h"

namespace {

constexpr size_t MAX_PATH_FOR_COMPANION = 251;
constexpr size_t READ_PIECE = 1024;

uint32_t get_le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void put_le32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

// Reads the companion into buf; the number of bytes, or 0 on any failure
// (missing, larger than SIG_FILE_MAX, empty, or longer than it said).
size_t read_companion(const char* companion, unsigned char* buf) {
  int64_t size = 0;
  if (file_size(companion, &size) != 0 || size > static_cast<int64_t>(SIG_FILE_MAX)) return 0;
  FILE* f = dev_fopen(companion, "rb");
  if (!f) return 0;
  size_t n = fread(buf, 1, SIG_FILE_MAX, f);
  unsigned char extra;
  if (n > 0 && fread(&extra, 1, 1, f) != 0) n = 0;
  fclose(f);
  return n;
}

// Decodes the companion into the record. false when the companion is
// malformed: wrong size for its bit count, nothing decoded, a record shorter
// than SIG_RECORD_SIZE, or more output than the work area holds.
bool decode_companion(const char* path, SignatureRecord* rec) {
  char companion[MAX_PATH_FOR_COMPANION + 8];
  if (!signature_companion(path, companion, sizeof companion)) return false;
  unsigned char coded[SIG_FILE_MAX];
  unsigned char decoded[SIG_FILE_MAX];
  bool ok = false;
  size_t n = read_companion(companion, coded);
  if (n >= 4) {
    uint64_t bits = get_le32(coded);
    uint64_t bytes = (bits + 7) / 8;
    if (n == 4 + bytes) {
      bool cut = false;
      size_t got = code_decode(coded + 4, static_cast<size_t>(bits), decoded, sizeof decoded, &cut);
      if (got >= SIG_RECORD_SIZE && !cut) {
        signature_record_unpack(decoded, rec);
        ok = true;
      }
    }
  }
  secure_wipe(coded, sizeof coded);
  secure_wipe(decoded, sizeof decoded);
  return ok;
}

// The signed range must be the whole file.
bool range_is_whole_file(const SignatureRecord& rec, int64_t size) {
  if (rec.start < 0 || rec.start >= size) return false;
  if (rec.length <= 0) return false;
  if (static_cast<int64_t>(rec.start) + rec.length > size) return false;
  return rec.length == size;
}

// Feeds the first `length` bytes of the file to the digest.
bool hash_file(const char* path, int64_t length, DigestState* st) {
  FILE* f = dev_fopen(path, "rb");
  if (!f) return false;
  unsigned char piece[READ_PIECE];
  bool ok = true;
  while (length > 0) {
    size_t want = length < static_cast<int64_t>(READ_PIECE) ? static_cast<size_t>(length) : READ_PIECE;
    size_t got = fread(piece, 1, want, f);
    if (got == 0 || digest_update(st, piece, got) != 0) {
      ok = false;
      break;
    }
    length -= static_cast<int64_t>(got);
  }
  fclose(f);
  secure_wipe(piece, sizeof piece);
  return ok;
}

void unpack_key_record(const unsigned char* p, uint32_t* id_a, uint32_t* id_b, RsaPublicKey* key) {
  *id_a = get_le32(p);
  *id_b = get_le32(p + 4);
  key->bits = static_cast<uint16_t>(p[8] | p[9] << 8);
  memcpy(key->modulus, p + 10, RSA_MAX_LEN);
  memcpy(key->exponent, p + 10 + RSA_MAX_LEN, RSA_MAX_LEN);
}

}  // namespace

bool signature_companion(const char* path, char* out, size_t out_size) {
  size_t len = strlen(path);
  if (len > MAX_PATH_FOR_COMPANION) return false;
  const char* dot = strrchr(path, '.');
  if (dot == path) return false;
  size_t stem = dot ? static_cast<size_t>(dot - path) : len;
  int n = snprintf(out, out_size, "%.*s.sig", static_cast<int>(stem), path);
  return n > 0 && static_cast<size_t>(n) < out_size;
}

void signature_record_pack(const SignatureRecord& rec, unsigned char out[SIG_RECORD_SIZE]) {
  put_le32(out + 0, rec.key_source);
  put_le32(out + 4, rec.key_id_a);
  put_le32(out + 8, rec.key_id_b);
  put_le32(out + 12, rec.digest);
  put_le32(out + 16, static_cast<uint32_t>(rec.start));
  put_le32(out + 20, static_cast<uint32_t>(rec.length));
  memcpy(out + 24, rec.signature, RSA_MAX_LEN);
  put_le32(out + 152, rec.signature_len);
}

void signature_record_unpack(const unsigned char in[SIG_RECORD_SIZE], SignatureRecord* rec) {
  rec->key_source = get_le32(in + 0);
  rec->key_id_a = get_le32(in + 4);
  rec->key_id_b = get_le32(in + 8);
  rec->digest = get_le32(in + 12);
  rec->start = static_cast<int32_t>(get_le32(in + 16));
  rec->length = static_cast<int32_t>(get_le32(in + 20));
  memcpy(rec->signature, in + 24, RSA_MAX_LEN);
  rec->signature_len = get_le32(in + 152);
}

bool signature_find_key(uint32_t source, uint32_t id_a, uint32_t id_b, RsaPublicKey* key) {
  if (source == 0) {
    for (const BuiltinKey& k : builtin_keys) {
      if (k.id_a == 0 && k.id_b == 0 && k.key.bits == 0) break;
      if (k.id_a == id_a && k.id_b == id_b) {
        *key = k.key;
        return true;
      }
    }
    return false;
  }
  FILE* f = dev_fopen(KEY_FILE, "rb");
  if (!f) return false;
  unsigned char rec[KEY_RECORD_SIZE];
  bool found = false;
  while (fread(rec, 1, sizeof rec, f) == sizeof rec) {
    uint32_t a, b;
    unpack_key_record(rec, &a, &b, key);
    if (a == id_a && b == id_b) {
      found = true;
      break;
    }
  }
  fclose(f);
  if (!found) secure_wipe(key, sizeof *key);
  return found;
}

int check_file_signature(const char* path) {
  SignatureRecord rec;
  if (!decode_companion(path, &rec)) return 0;
  int valid = 0;
  DigestState st;
  RsaPublicKey key;
  int64_t size = 0;
  if ((rec.digest == DIGEST_MD4 || rec.digest == DIGEST_MD5) &&
      rec.signature_len <= RSA_MAX_LEN && file_size(path, &size) == 0 &&
      range_is_whole_file(rec, size) && verify_start(&st, static_cast<int>(rec.digest)) == 0) {
    if (hash_file(path, rec.length, &st) &&
        signature_find_key(rec.key_source, rec.key_id_a, rec.key_id_b, &key) &&
        verify_finish(&st, rec.signature, rec.signature_len, &key) == 0)
      valid = 1;
  }
  secure_wipe(&st, sizeof st);
  secure_wipe(&rec, sizeof rec);
  return valid;
}
