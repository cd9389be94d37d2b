// File signatures: the input is the ".sig" companion of a small fixed file,
// optionally followed (after the separator) by the key file /dos/pkeys2.e
// and then by the key file's own companion.
// Covers reading the companion, decoding it, the record's checks, the key
// lookup in the key file and the RSA verification; and the record's
// unpacking, which must pack back to the same bytes.
#include <cstring>

#include "common/signature.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr const char* SIGNED_FILE = "/dos/fuzz.bin";
constexpr const char* COMPANION = "/dos/fuzz.sig";
constexpr const char* KEY_FILE_COMPANION = "/dos/pkeys2.sig";
// The file the seed companions were made for.
constexpr char CONTENT[] = "a small fixed file\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    fuzz_write(SIGNED_FILE, CONTENT, sizeof CONTENT - 1);
    return true;
  }();
  (void)ready;
  FuzzFiles in = fuzz_split(data, size, 3);
  in.place(0, COMPANION);
  in.place(1, KEY_FILE);
  in.place(2, KEY_FILE_COMPANION);
  // Each input brings its own key file: nothing of the last one is kept.
  key_file_forget();

  int valid = check_file_signature(SIGNED_FILE, SIGNED_PROGRAM);
  FUZZ_CHECK(valid == 0 || valid == 1);
  // A key of the key file never signs a program; a playlist it may.
  int as_playlist = check_file_signature(SIGNED_FILE, SIGNED_PLAYLIST);
  FUZZ_CHECK(as_playlist == 0 || as_playlist == 1);

  // The record's layout: unpacking and packing are exact inverses.
  unsigned char raw[SIG_RECORD_SIZE] = {};
  const std::string sig = in.has(0) ? in.parts[0] : std::string();
  memcpy(raw, sig.data(), sig.size() < sizeof raw ? sig.size() : sizeof raw);
  SignatureRecord rec;
  signature_record_unpack(raw, &rec);
  unsigned char again[SIG_RECORD_SIZE];
  signature_record_pack(rec, again);
  FUZZ_CHECK(memcmp(raw, again, sizeof raw) == 0);

  // The key the record names, from the table or the key file.
  RsaPublicKey key;
  signature_find_key(rec.key_source, rec.key_id_a, rec.key_id_b, &key);
  return 0;
}
