// The 2-bit symbol coder. A stream is a sequence of tokens:
// - a zero-run token (symbols P and M) stands for L >= 1 zero bytes: the binary
//   digits of L, least significant first, P for 1 and M for 0; the most
//   significant 1 is written only when L is odd (an even run leaves it implied);
// - a value token (digits Z and O, then a terminator P or M) stands for one
//   non-zero byte v: the digits of w = v + 1 below its most significant bit,
//   least significant first, then P (M negates the value when decoding).
// Symbols are packed four to a byte, least significant pair first.
#include "common/coder.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <string>
#include <utility>

namespace {

enum Symbol : unsigned { SYM_Z = 0, SYM_O = 1, SYM_P = 2, SYM_M = 3 };

// w = v + 1 is at most 256, so a value token carries at most 8 digits. A
// longer one cannot come from the encoder and is treated as a coding error.
constexpr unsigned kMaxValueDigits = 8;

// code_decode_file measures the decoded size before allocating; a stream that
// claims more than this (a few coded bytes can claim 2^2000 zeros) is refused
// as "no memory for the output".
constexpr size_t kMaxDecodedFileBytes = size_t{16} << 20;

constexpr size_t kSizeMax = std::numeric_limits<size_t>::max();
constexpr unsigned kSizeBits = std::numeric_limits<size_t>::digits;

const char kCodingError[] = "Coding error (or end of coding) detected.\n";

unsigned get_symbol(const unsigned char* s, size_t n) {
  return (s[n / 4] >> (2 * (n % 4))) & 3u;
}

void put_symbol(unsigned char* s, size_t n, unsigned sym) {
  const unsigned shift = 2 * (n % 4);
  s[n / 4] = static_cast<unsigned char>((s[n / 4] & ~(3u << shift)) | (sym << shift));
}

// Number of binary digits of x (x >= 1).
unsigned bit_length(size_t x) {
  unsigned k = 0;
  for (; x != 0; x >>= 1) ++k;
  return k;
}

// Writes whole tokens into a bounded symbol area. A token that does not fit
// is not written at all, so a cut stream still decodes to a prefix of the
// input.
class TokenWriter {
 public:
  TokenWriter(unsigned char* out, size_t out_size) : out_(out) {
    // Capped so that the length in bits (2 per symbol) cannot overflow.
    const size_t bytes = out ? (out_size < kSizeMax / 8 ? out_size : kSizeMax / 8) : 0;
    cap_ = bytes * 4;
  }

  bool zero_run(size_t run) {
    const unsigned count = bit_length(run) - ((run & 1) ? 0 : 1);
    if (!fits(count)) return false;
    for (unsigned i = 0; i < count; ++i) put(((run >> i) & 1) ? SYM_P : SYM_M);
    return true;
  }

  bool value(unsigned char v) {
    const unsigned w = v + 1u;
    const unsigned digits = bit_length(w) - 1;
    if (!fits(digits + 1)) return false;
    for (unsigned i = 0; i < digits; ++i) put(((w >> i) & 1) ? SYM_O : SYM_Z);
    put(SYM_P);
    return true;
  }

  // Clears the bits of the last byte beyond the stream.
  void finish() {
    if (pos_ % 4 != 0) out_[pos_ / 4] &= static_cast<unsigned char>((1u << (2 * (pos_ % 4))) - 1);
  }

  size_t bits() const { return pos_ * 2; }

 private:
  bool fits(size_t count) const { return cap_ - pos_ >= count; }
  void put(unsigned sym) { put_symbol(out_, pos_++, sym); }

  unsigned char* out_;
  size_t cap_ = 0;  // in symbols
  size_t pos_ = 0;  // in symbols
};

struct Decoded {
  size_t bytes = 0;
  bool cut = false;    // more output was due than fits
  bool error = false;  // malformed token or value without terminator
};

// Decodes a stream. With count_only, nothing is written and the count is
// limited only by size_t (cut then means "more than size_t can count").
Decoded decode_stream(const unsigned char* in, size_t bits, unsigned char* out, size_t out_size,
                      bool count_only) {
  Decoded r;
  if (!in) return r;
  const size_t stream_bytes = bits / 8 + (bits % 8 != 0 ? 1 : 0);
  if (stream_bytes > CODE_MAX_DECODE_BYTES) return r;
  // Only whole symbols below `bits` are read; all lie within stream_bytes.
  const size_t nsym = bits / 2;
  const size_t cap = count_only ? kSizeMax : (out ? out_size : 0);

  size_t i = 0;
  while (i < nsym) {
    unsigned s = get_symbol(in, i);
    if (s == SYM_P || s == SYM_M) {
      // Zero run. `huge` records a length beyond what size_t holds; such a
      // run can only end in a cut, and it is never written out in full.
      size_t e = 0;
      size_t k = 0;
      bool huge = false;
      for (; i < nsym && (s = get_symbol(in, i)) >= SYM_P; ++i, ++k) {
        if (s != SYM_P) continue;
        if (k >= kSizeBits - 1)
          huge = true;
        else
          e |= size_t{1} << k;
      }
      size_t run;
      if (huge)
        run = kSizeMax;
      else if (e & 1)
        run = e;
      else
        run = k >= kSizeBits - 1 ? kSizeMax : e + (size_t{1} << k);

      const size_t room = cap - r.bytes;
      const size_t take = run < room ? run : room;
      if (!count_only && take > 0) memset(out + r.bytes, 0, take);
      r.bytes += take;
      if (run > room || huge) {
        r.cut = true;
        return r;
      }
      continue;
    }

    // Value token: digits Z/O, least significant first, then a terminator.
    unsigned e = 0;
    unsigned k = 0;
    for (; i < nsym && (s = get_symbol(in, i)) <= SYM_O; ++i, ++k) {
      if (k == kMaxValueDigits) {
        r.error = true;
        return r;
      }
      e |= s << k;
    }
    if (i >= nsym) {
      r.error = true;
      return r;
    }
    ++i;  // the terminator
    const unsigned f = e + (1u << k) - 1;
    const unsigned char byte = static_cast<unsigned char>(s == SYM_P ? f : 0u - f);
    if (r.bytes == cap) {
      r.cut = true;
      return r;
    }
    if (!count_only) out[r.bytes] = byte;
    ++r.bytes;
  }
  return r;
}

// Reads the whole file; on failure prints the cause and returns its code.
int read_whole_file(const char* path, std::vector<unsigned char>& data) {
  if (!path || !*path) {
    fputs("Probably due to no filename...\n", stderr);
    return CODE_FILE_NO_NAME;
  }
  struct stat st;
  if (stat(path, &st) != 0) {
    fputs("Cannot get filesize...\n", stderr);
    return CODE_FILE_SIZE;
  }
  if (st.st_size <= 0) {
    fputs("Probably due to invalid filename...\n", stderr);
    return CODE_FILE_EMPTY;
  }
  if (static_cast<unsigned long long>(st.st_size) > kSizeMax) {
    fputs("Probably due to no heap memory...\n", stderr);
    return CODE_FILE_READ;
  }
  const size_t size = static_cast<size_t>(st.st_size);
  try {
    data.assign(size, 0);
  } catch (const std::exception&) {
    fputs("Probably due to no heap memory...\n", stderr);
    return CODE_FILE_READ;
  }
  FILE* f = fopen(path, "rb");
  if (!f) {
    fputs("Probably due to file error...\n", stderr);
    return CODE_FILE_READ;
  }
  const size_t got = fread(data.data(), 1, size, f);
  fclose(f);
  if (got != size) {
    fputs("Probably due to file read error...\n", stderr);
    return CODE_FILE_READ;
  }
  return CODE_FILE_OK;
}

// Allocates n zero bytes; prints the message of "no memory for the output".
bool allocate_output(std::vector<unsigned char>& buf, size_t n) {
  try {
    buf.assign(n, 0);
    return true;
  } catch (const std::exception&) {
    fputs("Probably due to no heap memory...\n", stderr);
    return false;
  }
}

int write_output(const char* path, const char* suffix, const std::vector<unsigned char>& data) {
  const std::string name = std::string(path) + suffix;
  FILE* f = fopen(name.c_str(), "wb");
  if (!f) {
    fputs("Cannot open file for writing\n", stderr);
    return CODE_FILE_WRITE;
  }
  bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
  if (fclose(f) != 0) ok = false;
  if (!ok) {
    fputs("Error writing file\n", stderr);
    return CODE_FILE_WRITE;
  }
  return CODE_FILE_OK;
}

}  // namespace

size_t code_encode(const unsigned char* in, size_t n, unsigned char* out, size_t out_size,
                   bool* cut) {
  TokenWriter w(out, out_size);
  bool full = false;
  size_t zeros = 0;
  for (size_t i = 0; i < n && !full; ++i) {
    if (in[i] == 0) {
      ++zeros;
      continue;
    }
    if (zeros > 0) {
      full = !w.zero_run(zeros);
      zeros = 0;
    }
    if (!full) full = !w.value(in[i]);
  }
  if (!full && zeros > 0) full = !w.zero_run(zeros);
  if (out) w.finish();
  if (cut) *cut = full;
  return w.bits();
}

size_t code_decode(const unsigned char* in, size_t bits, unsigned char* out, size_t out_size,
                   bool* cut) {
  const Decoded r = decode_stream(in, bits, out, out_size, false);
  if (r.error) fputs(kCodingError, stderr);
  if (cut) *cut = r.cut;
  return r.bytes;
}

void code_trace(const unsigned char* stream, size_t pos) {
  static const char* const kNames[4] = {"Z", "O", "P", "M"};
  const size_t n = pos / 2;
  printf("%d %d %s\n", static_cast<int>(n / 4), static_cast<int>(n % 4),
         kNames[get_symbol(stream, n)]);
}

int code_encode_file(const char* path, std::vector<unsigned char>* out, size_t* out_bits) {
  if (out) out->clear();
  if (out_bits) *out_bits = 0;
  std::vector<unsigned char> in;
  const int rc = read_whole_file(path, in);
  if (rc != CODE_FILE_OK) return rc;

  // A value byte costs at most 9 symbols (18 bits) and a zero run never more
  // than 2 bits per byte, so ceil(n * 18 / 8) bytes always hold the stream.
  const size_t n = in.size();
  if (n > (kSizeMax - 3) / 9) {
    fputs("Probably due to no heap memory...\n", stderr);
    return CODE_FILE_NO_MEMORY;
  }
  std::vector<unsigned char> coded;
  if (!allocate_output(coded, (n * 9 + 3) / 4)) return CODE_FILE_NO_MEMORY;
  bool cut = false;
  const size_t bits = code_encode(in.data(), n, coded.data(), coded.size(), &cut);
  if (cut) {
    fputs("Probably due to no heap memory...\n", stderr);
    return CODE_FILE_NO_MEMORY;
  }
  if (bits == 0) return CODE_FILE_NOTHING;
  coded.resize(bits / 8 + (bits % 8 != 0 ? 1 : 0));

  if (out_bits) *out_bits = bits;
  if (out) {
    *out = std::move(coded);
    return CODE_FILE_OK;
  }
  return write_output(path, ".enc", coded);
}

int code_decode_file(const char* path, std::vector<unsigned char>* out) {
  if (out) out->clear();
  std::vector<unsigned char> in;
  const int rc = read_whole_file(path, in);
  if (rc != CODE_FILE_OK) return rc;
  // Larger streams are refused by the decoder.
  if (in.size() > CODE_MAX_DECODE_BYTES) return CODE_FILE_NOTHING;
  const size_t bits = in.size() * 8;

  // Zero runs make the output size unrelated to the input size: measure it,
  // so that decoding never cuts.
  const Decoded size = decode_stream(in.data(), bits, nullptr, 0, true);
  if (size.cut || size.bytes > kMaxDecodedFileBytes) {
    fputs("Probably due to no heap memory...\n", stderr);
    return CODE_FILE_NO_MEMORY;
  }
  std::vector<unsigned char> plain;
  if (!allocate_output(plain, size.bytes)) return CODE_FILE_NO_MEMORY;
  const size_t produced = code_decode(in.data(), bits, plain.data(), plain.size());
  if (produced == 0) return CODE_FILE_NOTHING;

  if (out) {
    *out = std::move(plain);
    return CODE_FILE_OK;
  }
  return write_output(path, ".dec", plain);
}
