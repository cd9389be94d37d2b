// File signatures: every program, image, key file and playlist that the
// daemons use has a ".sig" companion holding a coded signature record; the
// check hashes the whole file and verifies an RSA signature over the digest
// with a built-in key or a key from /dos/pkeys2.e.
//
// What is checked is what is used: companions, the key file and the files
// themselves are read through safe_open (common/safe_file.h: no links, no
// FIFOs or devices, size caps), a file is hashed from the sealed copy or the
// bytes that the caller goes on to use, and keys from the key file come only
// from a copy of it that passed its own check with a built-in key.
// common/verified_file.h keeps a verified sealed copy for later use.
//
// Every check names the kind of file it expects. Built-in keys sign every
// kind; a key of the key file signs only the kinds of the build's key policy
// (key_file_kinds: playlists unless the provisioning file or the build says
// otherwise), so a key that a PC tool must carry to sign playlists cannot
// sign a program or an image. The key file itself needs a built-in key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/rsa.h"

constexpr size_t SIG_FILE_MAX = 1024;       // largest companion file
constexpr size_t SIG_RECORD_SIZE = 156;     // the decoded signature record
constexpr size_t KEY_RECORD_SIZE = 266;     // one record of /dos/pkeys2.e
constexpr size_t BUILTIN_KEY_SLOTS = 100;
constexpr const char* KEY_FILE = "/dos/pkeys2.e";
// The key file holds at most this many records; a larger file is refused.
constexpr size_t KEY_FILE_MAX_RECORDS = 256;

struct BuiltinKey {
  uint32_t id_a;
  uint32_t id_b;
  RsaPublicKey key;
};

// Ends with an entry whose ids and bit count are all 0. Generated at build
// time from the provisioning file.
extern const BuiltinKey builtin_keys[BUILTIN_KEY_SLOTS];

// The kinds of signed file.
enum SignedKind : unsigned {
  SIGNED_PROGRAM = 1u << 0,        // programs, and the files checked with a player
  SIGNED_PROGRAM_TABLE = 1u << 1,  // /dos/exec.ini
  SIGNED_IMAGE = 1u << 2,          // firmware and logic-device images
  SIGNED_KEY_FILE = 1u << 3,       // /dos/pkeys2.e
  SIGNED_PLAYLIST = 1u << 4,       // a disc's track list
};

// The kinds that keys of the key file may sign (a mask of SignedKind),
// generated with the key table. Never includes SIGNED_KEY_FILE.
extern const unsigned key_file_kinds;

// True when a key of this source (0: built-in) may sign a file of this kind.
bool key_may_sign(uint32_t key_source, SignedKind kind);

// The kind a device path names by its place and name, as the daemons use
// it: the key file, the program table, a track list (.m3u), an image (.pac,
// .bif), else a program. For tools that check a file the way the daemons do.
SignedKind signed_kind_of_path(const char* device_path);
// "program", "program table", "image", "key file" or "playlist".
const char* signed_kind_name(SignedKind kind);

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

// Finds a key by its two ids: in the built-in table (source 0) or in the
// verified copy of the key file (any other source; loaded with
// key_file_load on first use when the process has not loaded it). true when
// found. Keys with an exponent below 3 or an even one are never found.
bool signature_find_key(uint32_t source, uint32_t id_a, uint32_t id_b, RsaPublicKey* key);

// The key file /dos/pkeys2.e: read once through safe_open (at most
// KEY_FILE_MAX_RECORDS records), checked with the built-in keys only (a
// companion that names the key file as its key source fails), and kept in
// memory. Every later key-file lookup is served from that copy, never from
// the drive. 1 when the process holds a verified copy (loaded now or
// before), 0 when the file fails; a failed load is tried again at the next
// call. quild calls it at start-up; a process that does not gets it lazily
// at its first key-file lookup.
int key_file_load();
// True when a verified copy is held.
bool key_file_loaded();
// Drops the copy (tests use this between device roots).
void key_file_forget();

// 1 when the file (a device path) carries a valid signature for a file of
// `kind`, 0 otherwise: opened with safe_open and checked through that
// descriptor. Logs nothing of its own. What is checked here may change
// before it is used: callers that go on to use the file take a sealed copy
// (common/verified_file.h) or the bytes (read_verified_file) instead.
int check_file_signature(const char* path, SignedKind kind);

// 1 when the file open at `fd` carries the valid signature of the companion
// of `device_path` for a file of `kind`. The file is hashed from the
// descriptor (from offset 0, whatever its position) in 1024-byte pieces; its
// identity must not change while it is hashed.
int check_fd_signature(int fd, const char* device_path, SignedKind kind);

// 1 when `data` (the whole content of the file at `device_path`, as read by
// the caller, who goes on to use exactly these bytes) carries the valid
// signature of that path's companion for a file of `kind`.
int check_bytes_signature(const unsigned char* data, size_t size, const char* device_path,
                          SignedKind kind);

// Reads a file through safe_open (at most `max_size` bytes) and checks its
// signature over exactly those bytes: 1 and the bytes in `out`, or 0 and an
// empty `out`.
int read_verified_file(const char* device_path, int64_t max_size, SignedKind kind,
                       std::vector<unsigned char>* out);
