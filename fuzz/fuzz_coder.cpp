// The symbol coder's decoder over arbitrary streams. The first two bytes
// choose the stream's length in bits (any count up to what the rest holds,
// odd ones too), the third the size of a small output area (and, with its
// top bit, that the file decoder runs too); the rest is the stream. The
// stream is decoded into a large and a small area, which must agree; what
// it decodes to must come back the same through the encoder; and the file
// decoder must give the same bytes.
#include <cstring>
#include <string>
#include <vector>

#include "common/coder.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr size_t LARGE = size_t{1} << 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const unsigned char* stream = data + 3;
  const size_t len = size - 3;
  const size_t bits = (size_t{data[0]} | size_t{data[1]} << 8) % (len * 8 + 1);
  const size_t small = (data[2] & 0x7f) % 40;
  const bool file_too = (data[2] & 0x80) != 0;

  std::vector<unsigned char> big(LARGE);
  bool big_cut = false;
  size_t n_big = code_decode(stream, bits, big.data(), big.size(), &big_cut);
  FUZZ_CHECK(n_big <= LARGE);
  FUZZ_CHECK(!big_cut || n_big == LARGE);

  // The same stream into a small area: a prefix, cut exactly when the large
  // area got more than fits.
  std::vector<unsigned char> little(small);
  bool little_cut = false;
  size_t n_little = code_decode(stream, bits, small ? little.data() : nullptr, small, &little_cut);
  if (n_big > small) {
    FUZZ_CHECK(n_little == small && little_cut);
  } else if (!big_cut) {
    FUZZ_CHECK(n_little == n_big && !little_cut);
  }
  FUZZ_CHECK(n_little == 0 || memcmp(little.data(), big.data(), n_little) == 0);

  // Whatever was decoded comes back unchanged through the encoder.
  if (n_big > 0) {
    std::vector<unsigned char> coded((n_big * 18 + 7) / 8 + 1, 0);
    bool enc_cut = true;
    size_t coded_bits = code_encode(big.data(), n_big, coded.data(), coded.size(), &enc_cut);
    FUZZ_CHECK(!enc_cut);
    if ((coded_bits + 7) / 8 <= CODE_MAX_DECODE_BYTES) {
      std::vector<unsigned char> back(n_big + 1);
      bool back_cut = false;
      size_t n_back = code_decode(coded.data(), coded_bits, back.data(), back.size(), &back_cut);
      FUZZ_CHECK(n_back == n_big && !back_cut);
      FUZZ_CHECK(memcmp(back.data(), big.data(), n_big) == 0);
    }
  }

  // The file decoder reads all of the stream's bytes.
  if (file_too && len > 0) {
    const std::string path = fuzz_root() + "/tmp/stream.bin";
    fuzz_write("/tmp/stream.bin", stream, len);
    std::vector<unsigned char> out;
    int rc = code_decode_file(path.c_str(), &out);
    FUZZ_CHECK(rc == CODE_FILE_OK || rc == CODE_FILE_NOTHING || rc == CODE_FILE_NO_MEMORY);
    if (rc == CODE_FILE_OK && out.size() <= LARGE) {
      std::vector<unsigned char> whole(LARGE);
      size_t n_whole = code_decode(stream, len * 8, whole.data(), whole.size());
      FUZZ_CHECK(n_whole == out.size());
      FUZZ_CHECK(n_whole == 0 || memcmp(whole.data(), out.data(), n_whole) == 0);
    }
  }
  return 0;
}
