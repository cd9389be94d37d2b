// The 2-bit symbol coder of signature data: zero runs and small byte values
// cost few symbols. Streams are measured in bits (always even).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The largest coded stream that decoding accepts: 507 bytes.
constexpr size_t CODE_MAX_DECODE_BYTES = 507;

// Encodes n bytes into out (out_size bytes, zero-filled by the caller).
// Returns the stream length in bits. Encoding stops at the end of out; then
// *cut (when given) is set to true, else to false. Only whole tokens are
// written, so a cut stream decodes to a prefix of the input. A byte costs at
// most 18 bits: ceil(n * 18 / 8) bytes of output never cut.
size_t code_encode(const unsigned char* in, size_t n, unsigned char* out, size_t out_size,
                   bool* cut = nullptr);

// Decodes a stream of `bits` bits into out (out_size bytes). Returns the
// number of bytes produced; 0 when refused (a stream of 508 bytes or more).
// Decoding stops at the end of out; then *cut (when given) is set to true,
// else to false. A malformed token (a value without terminator, or with more
// than 8 digits) prints a coding-error line on stderr and ends decoding; the
// bytes produced before it stand.
size_t code_decode(const unsigned char* in, size_t bits, unsigned char* out, size_t out_size,
                   bool* cut = nullptr);

// Prints the byte index, the symbol's index within that byte (0..3) and the
// symbol's name (Z, O, P, M) of the symbol at bit position `pos`.
void code_trace(const unsigned char* stream, size_t pos);

// File operations. Result codes:
enum CodeFileResult : int {
  CODE_FILE_OK = 0,
  CODE_FILE_NO_NAME = 1,
  CODE_FILE_EMPTY = 2,
  CODE_FILE_READ = 3,
  CODE_FILE_NO_MEMORY = 4,
  CODE_FILE_NOTHING = 5,
  CODE_FILE_SIZE = 6,
  CODE_FILE_WRITE = 7,  // the output file could not be opened or written
};

// Reads the whole file and codes it. With `out` given, the coded bytes are
// handed over there (and, for encoding, *out_bits gets the stream length);
// otherwise they are written to the name with ".enc" or ".dec" appended.
// Paths are plain host paths (these are development aids, not daemon I/O).
// Decoding measures the output first and refuses (CODE_FILE_NO_MEMORY) a
// stream that claims more than 16 MiB.
int code_encode_file(const char* path, std::vector<unsigned char>* out = nullptr,
                     size_t* out_bits = nullptr);
int code_decode_file(const char* path, std::vector<unsigned char>* out = nullptr);
