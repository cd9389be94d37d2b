/*
 * Checks a drive file against its companion ".sig" file. The companion is read through safe_open,
 * and its first four bytes give a bit count for the coded rest, which code_decode turns into a
 * packed record naming a key, a digest, the signed range and an RSA signature. check_source hashes
 * the signed bytes, taken from a descriptor or a buffer, with MD4 or MD5 and verifies them with a
 * built-in key (source 0) or a record of the key file. The key file must itself pass a check
 * before any of its records are used, and it is then kept in memory until key_file_forget. Checks
 * return 1 or 0, and the work buffers are wiped on every path.
 */
#include "common/signature.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <unistd.h>

#include "common/coder.h"
#include "common/drive_limits.h"
#include "common/safe_file.h"
#include "common/wipe.h"

namespace {

// A path of up to this length, cut at its last dot and given ".sig", still fits the companion
// buffer of decode_companion (251 + 4 + NUL = 256 of 259 bytes).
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

// Reads the companion into buf through safe_open; the number of bytes, or 0
// on any failure (missing, a link or special file, larger than SIG_FILE_MAX,
// empty, or changed while read).
size_t read_companion(const char* companion, unsigned char* buf) {
  FileIdentity id;
  UniqueFd fd(safe_open(companion, &id, static_cast<int64_t>(SIG_FILE_MAX)));
  if (!fd.valid()) return 0;
  std::vector<unsigned char> bytes;
  // read_whole_fd refuses a file whose identity changed while it was read, and safe_open already
  // capped it at SIG_FILE_MAX, so the memcpy fits buf; an empty companion counts as a failure.
  if (!read_whole_fd(fd.get(), id, &bytes) || bytes.empty()) return 0;
  memcpy(buf, bytes.data(), bytes.size());
  secure_wipe(bytes.data(), bytes.size());
  return bytes.size();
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
    // The count is widened to 64 bits so that adding 7 cannot wrap: 1300 bits need 163 coded
    // bytes, so only a companion of exactly 167 bytes is decoded.
    uint64_t bits = get_le32(coded);
    uint64_t bytes = (bits + 7) / 8;
    if (n == 4 + bytes) {
      bool cut = false;
      // `cut` reports output that did not fit in `decoded`; such a record is refused even when
      // enough bytes came out.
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
  // Together these allow only start 0 with length equal to the size: for a 1000-byte file, start 0
  // and length 1000 pass, but start 10 and length 1000 fail at the sum. An empty file always
  // fails.
  if (rec.start < 0 || rec.start >= size) return false;
  if (rec.length <= 0) return false;
  if (static_cast<int64_t>(rec.start) + rec.length > size) return false;
  return rec.length == size;
}

// Feeds the first `length` bytes of the open file to the digest, read from
// offset 0 in pieces of READ_PIECE bytes.
bool hash_fd(int fd, int64_t length, DigestState* st) {
  unsigned char piece[READ_PIECE];
  bool ok = true;
  int64_t at = 0;
  while (at < length) {
    int64_t left = length - at;
    size_t want = left < static_cast<int64_t>(READ_PIECE) ? static_cast<size_t>(left) : READ_PIECE;
    // pread leaves the descriptor's offset alone. A read of 0 before `length` is reached, as from
    // a file that shrank, ends the hash with a failure.
    ssize_t got = pread(fd, piece, want, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || digest_update(st, piece, static_cast<size_t>(got)) != 0) {
      ok = false;
      break;
    }
    at += got;
  }
  secure_wipe(piece, sizeof piece);
  return ok;
}

// Where the signed bytes come from: an open descriptor or a caller's buffer.
struct Source {
  int fd = -1;
  const unsigned char* data = nullptr;
  int64_t size = 0;
};

bool hash_source(const Source& src, int64_t length, DigestState* st) {
  if (src.fd >= 0) return hash_fd(src.fd, length, st);
  if (length > src.size) return false;
  // The same pieces as from a file, so a failing step is caught the same way.
  for (int64_t at = 0; at < length; at += static_cast<int64_t>(READ_PIECE)) {
    int64_t left = length - at;
    size_t n = left < static_cast<int64_t>(READ_PIECE) ? static_cast<size_t>(left) : READ_PIECE;
    if (digest_update(st, src.data + at, n) != 0) return false;
  }
  return true;
}

bool is_key_file(const char* path) { return strcmp(path, KEY_FILE) == 0; }
constexpr int64_t KEY_FILE_MAX = static_cast<int64_t>(KEY_FILE_MAX_RECORDS * KEY_RECORD_SIZE);
static_assert(KEY_FILE_MAX == CAP_KEY_FILE, "the key file's cap is its records");

// The key file is a key file whatever the caller says: it cannot vouch for
// itself.
SignedKind kind_for(const char* path, SignedKind kind) {
  return is_key_file(path) ? SIGNED_KEY_FILE : kind;
}

// The check itself: a companion whose key may not sign this kind fails.
int check_source(const Source& src, const char* path, SignedKind kind) {
  SignatureRecord rec;
  if (!decode_companion(path, &rec)) return 0;
  int valid = 0;
  DigestState st;
  memset(&st, 0, sizeof st);
  RsaPublicKey key;
  // The cheap checks come first, so no bytes are hashed for a record with an unknown digest, an
  // oversized signature, a key that may not sign this kind, or a range other than the whole file.
  if ((rec.digest == DIGEST_MD4 || rec.digest == DIGEST_MD5) && rec.signature_len <= RSA_MAX_LEN &&
      key_may_sign(rec.key_source, kind) && range_is_whole_file(rec, src.size) &&
      verify_start(&st, static_cast<int>(rec.digest)) == 0) {
    if (hash_source(src, rec.length, &st) &&
        signature_find_key(rec.key_source, rec.key_id_a, rec.key_id_b, &key) &&
        verify_finish(&st, rec.signature, rec.signature_len, &key) == 0)
      valid = 1;
  }
  // Wiped whether or not the check passed, along with the record and the key.
  secure_wipe(&st, sizeof st);
  secure_wipe(&rec, sizeof rec);
  secure_wipe(&key, sizeof key);
  return valid;
}

int check_fd(int fd, const char* path, SignedKind kind) {
  FileIdentity before;
  if (!identity_of_fd(fd, &before)) return 0;
  Source src;
  src.fd = fd;
  src.size = before.size;
  int valid = check_source(src, path, kind);
  // A file written while it was hashed is not the file that was hashed.
  FileIdentity after;
  // Device, inode, size and both times must match the values taken before the check began, so a
  // file rewritten during hashing fails even when its signature held.
  if (valid && (!identity_of_fd(fd, &after) || after != before)) valid = 0;
  return valid;
}

// The verified copy of the key file.
struct KeyFileCopy {
  bool loaded = false;
  std::vector<unsigned char> bytes;
};

KeyFileCopy& key_file_copy() {
  static KeyFileCopy copy;
  return copy;
}

bool exponent_usable(const RsaPublicKey& key) { return rsa_key_usable(&key); }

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
  // The stem ends before the last dot, so "/dos/bin/play.elf" gives "/dos/bin/play.sig", and a
  // path with no dot simply gets ".sig" appended.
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
  // Read as signed 32-bit values, so a stored start or length above 0x7fffffff comes out negative
  // and fails range_is_whole_file.
  rec->start = static_cast<int32_t>(get_le32(in + 16));
  rec->length = static_cast<int32_t>(get_le32(in + 20));
  memcpy(rec->signature, in + 24, RSA_MAX_LEN);
  rec->signature_len = get_le32(in + 152);
}

bool signature_find_key(uint32_t source, uint32_t id_a, uint32_t id_b, RsaPublicKey* key) {
  if (source == 0) {
    for (const BuiltinKey& k : builtin_keys) {
      // An entry whose ids and bit count are all zero ends the table.
      if (k.id_a == 0 && k.id_b == 0 && k.key.bits == 0) break;
      if (k.id_a == id_a && k.id_b == id_b && exponent_usable(k.key)) {
        *key = k.key;
        return true;
      }
    }
    return false;
  }
  // A key file that fails to load or verify leaves no key for any nonzero source.
  if (!key_file_load()) return false;
  const std::vector<unsigned char>& bytes = key_file_copy().bytes;
  // Records are taken whole at KEY_RECORD_SIZE steps; a trailing partial record is ignored.
  for (size_t at = 0; at + KEY_RECORD_SIZE <= bytes.size(); at += KEY_RECORD_SIZE) {
    uint32_t a, b;
    unpack_key_record(bytes.data() + at, &a, &b, key);
    if (a == id_a && b == id_b && exponent_usable(*key)) return true;
  }
  // The last record unpacked is still in `key`, so it is wiped when nothing matched.
  secure_wipe(key, sizeof *key);
  return false;
}

int key_file_load() {
  KeyFileCopy& copy = key_file_copy();
  // Only success is remembered: after a failed load the next call reads the drive again.
  if (copy.loaded) return 1;
  std::vector<unsigned char> bytes;
  FileIdentity id;
  if (!read_whole_file(KEY_FILE, KEY_FILE_MAX, &bytes, &id))
    return 0;
  Source src;
  src.data = bytes.data();
  src.size = static_cast<int64_t>(bytes.size());
  // The buffer that was verified is the one kept, so no swap of the file between check and use can
  // slip in; with kind SIGNED_KEY_FILE only a built-in key may have signed it.
  if (!check_source(src, KEY_FILE, SIGNED_KEY_FILE)) return 0;
  copy.bytes.swap(bytes);
  copy.loaded = true;
  return 1;
}

bool key_file_loaded() { return key_file_copy().loaded; }

void key_file_forget() { key_file_copy() = KeyFileCopy(); }

bool key_may_sign(uint32_t key_source, SignedKind kind) {
  if (key_source == 0) return true;
  // A key from the key file never signs the key file, and signs only the kinds whose bits are set
  // in key_file_kinds.
  return kind != SIGNED_KEY_FILE && (key_file_kinds & kind) != 0;
}

SignedKind signed_kind_of_path(const char* device_path) {
  if (is_key_file(device_path)) return SIGNED_KEY_FILE;
  if (strcmp(device_path, "/dos/exec.ini") == 0) return SIGNED_PROGRAM_TABLE;
  const char* slash = strrchr(device_path, '/');
  // The dot is searched for only after the last slash, so "/dos/a.m3u/prog" is a program while
  // "/dos/list.M3U" is a playlist, the case being ignored.
  const char* dot = strrchr(slash ? slash : device_path, '.');
  if (dot && strcasecmp(dot, ".m3u") == 0) return SIGNED_PLAYLIST;
  if (dot && (strcasecmp(dot, ".pac") == 0 || strcasecmp(dot, ".bif") == 0)) return SIGNED_IMAGE;
  return SIGNED_PROGRAM;
}

const char* signed_kind_name(SignedKind kind) {
  switch (kind) {
    case SIGNED_PROGRAM: return "program";
    case SIGNED_PROGRAM_TABLE: return "program table";
    case SIGNED_IMAGE: return "image";
    case SIGNED_KEY_FILE: return "key file";
    case SIGNED_PLAYLIST: return "playlist";
  }
  return "file";
}

int check_file_signature(const char* path, SignedKind kind) {
  // Only the key file gets a size cap here; other kinds are hashed whatever their size.
  UniqueFd fd(safe_open(path, nullptr, is_key_file(path) ? KEY_FILE_MAX : NO_SIZE_CAP));
  if (!fd.valid()) return 0;
  return check_fd(fd.get(), path, kind_for(path, kind));
}

int check_fd_signature(int fd, const char* device_path, SignedKind kind) {
  return check_fd(fd, device_path, kind_for(device_path, kind));
}

int check_bytes_signature(const unsigned char* data, size_t size, const char* device_path,
                          SignedKind kind) {
  Source src;
  src.data = data;
  src.size = static_cast<int64_t>(size);
  return check_source(src, device_path, kind_for(device_path, kind));
}

int read_verified_file(const char* device_path, int64_t max_size, SignedKind kind,
                       std::vector<unsigned char>* out) {
  if (!read_whole_file(device_path, max_size, out)) return 0;
  if (check_bytes_signature(out->data(), out->size(), device_path, kind)) return 1;
  // Cleared so that a caller whose check failed never holds unverified bytes.
  out->clear();
  return 0;
}
