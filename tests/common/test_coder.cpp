#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/coder.h"
#include "tests/support/temp_root.h"

namespace {

using Bytes = std::vector<unsigned char>;

const char kCodingError[] = "Coding error (or end of coding) detected.\n";
const unsigned char kGuard = 0xA5;
const size_t kGuardSize = 16;

// Packs symbol names ("ZOPM") into a stream, four to a byte, least significant
// pair first. The stream is padded with Z symbols to a whole byte.
Bytes pack(const std::string& symbols) {
  Bytes s((symbols.size() + 3) / 4, 0);
  for (size_t n = 0; n < symbols.size(); ++n) {
    const unsigned v = static_cast<unsigned>(std::string("ZOPM").find(symbols[n]));
    s[n / 4] |= static_cast<unsigned char>(v << (2 * (n % 4)));
  }
  return s;
}

// The symbol names of the first bits/2 symbols of a stream.
std::string unpack(const Bytes& s, size_t bits) {
  std::string names;
  for (size_t n = 0; n < bits / 2; ++n) names += "ZOPM"[(s[n / 4] >> (2 * (n % 4))) & 3];
  return names;
}

// Encodes into a buffer of exactly `room` bytes followed by a guard region.
struct Encoded {
  Bytes stream;  // the room bytes
  size_t bits;
  bool cut;
  bool guard_intact;
};
Encoded encode(const Bytes& in, size_t room) {
  Bytes buf(room + kGuardSize, 0);
  std::fill(buf.begin() + room, buf.end(), kGuard);
  Encoded e;
  e.cut = true;  // the cases that do not cut show that it is written
  e.bits = code_encode(in.data(), in.size(), buf.data(), room, &e.cut);
  e.guard_intact = std::all_of(buf.begin() + room, buf.end(), [](unsigned char c) { return c == kGuard; });
  e.stream.assign(buf.begin(), buf.begin() + room);
  return e;
}
size_t stream_bytes(size_t bits) { return (bits + 7) / 8; }

struct DecodedOut {
  Bytes bytes;
  bool cut;
  bool guard_intact;
  std::string err;
};
// Decodes `bits` of a stream held in a buffer of exactly ceil(bits/8) bytes
// (so that a read past it shows under AddressSanitizer) into `room` bytes
// followed by a guard region.
DecodedOut decode(const Bytes& stream, size_t bits, size_t room) {
  Bytes in(stream.begin(), stream.begin() + stream_bytes(bits));
  Bytes buf(room + kGuardSize, kGuard);
  DecodedOut d;
  d.cut = true;
  testing::internal::CaptureStderr();
  const size_t n = code_decode(in.data(), bits, buf.data(), room, &d.cut);
  d.err = testing::internal::GetCapturedStderr();
  d.guard_intact = std::all_of(buf.begin() + room, buf.end(), [](unsigned char c) { return c == kGuard; });
  d.bytes.assign(buf.begin(), buf.begin() + std::min(n, room));
  EXPECT_LE(n, room);
  return d;
}

TEST(CoderTest, EncodesTokens) {
  const struct Case {
    Bytes in;
    const char* symbols;
  } cases[] = {
      {{0}, "P"},
      {{0, 0}, "M"},
      {{0, 0, 0}, "PP"},
      {{0, 0, 0, 0}, "MM"},
      {{0, 0, 0, 0, 0}, "PMP"},
      {{1}, "ZP"},
      {{2}, "OP"},
      {{3}, "ZZP"},
      {{5}, "ZOP"},
      {{127}, "ZZZZZZZP"},
      {{254}, "OOOOOOOP"},
      {{255}, "ZZZZZZZZP"},
      {{0, 0, 0, 5, 0}, "PPZOPP"},
      {{7, 0, 0, 7}, "ZZZPMZZZP"},
      {{}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.symbols);
    const Encoded e = encode(c.in, 64);
    EXPECT_FALSE(e.cut);
    EXPECT_EQ(e.bits, 2 * strlen(c.symbols));
    EXPECT_EQ(unpack(e.stream, e.bits), c.symbols);
    // The bits beyond the stream are 0.
    EXPECT_EQ(unpack(e.stream, 64 * 8).substr(e.bits / 2), std::string(256 - e.bits / 2, 'Z'));
    // And it decodes back.
    const DecodedOut d = decode(e.stream, e.bits, 64);
    EXPECT_EQ(d.bytes, c.in);
    EXPECT_EQ(d.err, "");
  }
}

TEST(CoderTest, WorkedExampleBytes) {
  const Encoded e = encode({0, 0, 0, 5, 0}, 2);
  EXPECT_FALSE(e.cut);
  EXPECT_EQ(e.bits, 12u);
  // P P Z O | P P, last four bits 0.
  EXPECT_EQ(e.stream, (Bytes{0x4A, 0x0A}));
}

TEST(CoderTest, ZeroInputIsOneRunToken) {
  for (size_t n : {1u, 2u, 1000u, 1u << 20}) {
    SCOPED_TRACE(n);
    const Encoded e = encode(Bytes(n, 0), 16);
    EXPECT_FALSE(e.cut);
    const std::string symbols = unpack(e.stream, e.bits);
    EXPECT_EQ(symbols.find_first_not_of("PM"), std::string::npos) << symbols;
    const DecodedOut d = decode(e.stream, e.bits, n);
    EXPECT_FALSE(d.cut);
    EXPECT_EQ(d.bytes, Bytes(n, 0));
  }
}

TEST(CoderTest, DecodesStreams) {
  const struct Case {
    const char* symbols;
    Bytes out;
    bool error;
  } cases[] = {
      // The negative terminator (never written by the encoder).
      {"ZM", {255}, false},
      {"OM", {254}, false},
      {"ZOM", {251}, false},
      // Eight digits, the most a value can have; the result keeps 8 bits.
      {"OOOOOOOOP", {254}, false},
      {"OOOOOOOOM", {2}, false},
      // Runs around values; a run ends at the stream's end.
      {"PZPMMM", {0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, false},
      // Padding without terminator, alone or after good tokens.
      {"ZZZ", {}, true},
      {"PZOPZZ", {0, 5}, true},
      {"ZPO", {1}, true},
      // Too many digits for a byte.
      {"ZZZZZZZZZP", {}, true},
      {"OOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOP", {}, true},
      {"ZPZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZM", {1}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.symbols);
    const DecodedOut d = decode(pack(c.symbols), 2 * strlen(c.symbols), 64);
    EXPECT_EQ(d.bytes, c.out);
    EXPECT_FALSE(d.cut);
    EXPECT_EQ(d.err, c.error ? kCodingError : "");
  }
}

TEST(CoderTest, ReadsOnlyBelowTheLength) {
  // Z P, then bits that would read as M M.
  const Bytes stream = {0x08 | 0xF0};
  DecodedOut d = decode(stream, 4, 8);
  EXPECT_EQ(d.bytes, Bytes{1});
  EXPECT_EQ(d.err, "");
  // An odd length does not make a half symbol count.
  d = decode(stream, 3, 8);
  EXPECT_EQ(d.bytes, Bytes{});
  EXPECT_EQ(d.err, kCodingError);
}

TEST(CoderTest, RefusesStreamsOf508BytesOrMore) {
  // Every byte holds Z P Z P: two bytes of value 1.
  const Bytes stream(600, 0x88);
  const struct Case {
    size_t bits;
    size_t out;
  } cases[] = {
      {507 * 8, 1014},
      {507 * 8 + 2, 0},
      {508 * 8, 0},
      {600 * 8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    const DecodedOut d = decode(stream, c.bits, 2000);
    EXPECT_EQ(d.bytes, Bytes(c.out, 1));
    EXPECT_FALSE(d.cut);
    EXPECT_EQ(d.err, "");
  }
}

TEST(CoderTest, EncodingStopsAtTheEndOfTheOutput) {
  const Bytes inputs[] = {
      Bytes(4, 255),          // 18 bits a byte: more than twice the input
      {0, 0, 0, 5, 0},        // ends with a run
      {9, 0, 0, 0, 0, 3, 1},  // ends with a value
      Bytes(1000, 0),
  };
  for (const Bytes& in : inputs) {
    SCOPED_TRACE(testing::PrintToString(in));
    const Encoded whole = encode(in, 64);
    const size_t need = stream_bytes(whole.bits);

    // Exactly full: not cut, same stream.
    Encoded e = encode(in, need);
    EXPECT_FALSE(e.cut);
    EXPECT_TRUE(e.guard_intact);
    EXPECT_EQ(e.bits, whole.bits);
    EXPECT_EQ(e.stream, Bytes(whole.stream.begin(), whole.stream.begin() + need));

    // One byte short, and no room at all: cut, whole tokens only, so the
    // stream decodes without error to a prefix of the input.
    for (size_t room : {need - 1, size_t{0}}) {
      SCOPED_TRACE(room);
      e = encode(in, room);
      EXPECT_TRUE(e.cut);
      EXPECT_TRUE(e.guard_intact);
      EXPECT_LE(e.bits, room * 8);
      EXPECT_LT(e.bits, whole.bits);
      EXPECT_EQ(unpack(e.stream, e.bits), unpack(whole.stream, e.bits));
      if (room > 0) {
        EXPECT_EQ(unpack(e.stream, room * 8).substr(e.bits / 2), std::string(room * 4 - e.bits / 2, 'Z'));
        const DecodedOut d = decode(e.stream, e.bits, in.size());
        EXPECT_EQ(d.err, "");
        EXPECT_EQ(d.bytes, Bytes(in.begin(), in.begin() + d.bytes.size()));
      }
    }
  }
}

TEST(CoderTest, DecodingStopsAtTheEndOfTheOutput) {
  const struct Case {
    std::string symbols;
    size_t room;
    Bytes out;
    bool cut;
    bool error;
  } cases[] = {
      {"ZPZP", 2, {1, 1}, false, false},
      {"ZPZP", 1, {1}, true, false},
      {"ZPZP", 0, {}, true, false},
      {"PMP", 5, Bytes(5, 0), false, false},
      {"PMP", 4, Bytes(4, 0), true, false},
      {"ZPPP", 4, {1, 0, 0, 0}, false, false},
      {"ZPPPOP", 4, {1, 0, 0, 0}, true, false},
      // A full output followed by a bad token is an error, not a cut.
      {"ZPZZ", 1, {1}, false, true},
      // Runs far beyond any buffer (and beyond size_t) fill the output and stop.
      {std::string(2000, 'P'), 64, Bytes(64, 0), true, false},
      {std::string(2000, 'M'), 64, Bytes(64, 0), true, false},
      {std::string(63, 'M') + "P", 64, Bytes(64, 0), true, false},
      {"ZP" + std::string(40, 'M'), 3, {1, 0, 0}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.symbols.substr(0, 12) + " room " + std::to_string(c.room));
    const DecodedOut d = decode(pack(c.symbols), 2 * c.symbols.size(), c.room);
    EXPECT_EQ(d.bytes, c.out);
    EXPECT_EQ(d.cut, c.cut);
    EXPECT_TRUE(d.guard_intact);
    EXPECT_EQ(d.err, c.error ? kCodingError : "");
  }
}

TEST(CoderTest, RandomRoundTrips) {
  std::mt19937 rng(20240605);
  for (double zero_share : {0.0, 0.3, 0.8, 0.98}) {
    for (size_t n : {1u, 2u, 3u, 17u, 100u, 400u, 3000u}) {
      for (int round = 0; round < 5; ++round) {
        Bytes in(n);
        std::bernoulli_distribution zero(zero_share);
        std::uniform_int_distribution<int> value(1, 255);
        for (unsigned char& b : in) b = zero(rng) ? 0 : static_cast<unsigned char>(value(rng));
        SCOPED_TRACE(testing::Message() << "n " << n << " zeros " << zero_share << " round " << round);

        const Encoded e = encode(in, (n * 18 + 7) / 8);
        ASSERT_FALSE(e.cut);
        const size_t coded = stream_bytes(e.bits);
        DecodedOut d = decode(e.stream, e.bits, n);
        if (coded > CODE_MAX_DECODE_BYTES) {
          EXPECT_TRUE(d.bytes.empty());
          continue;
        }
        EXPECT_FALSE(d.cut);
        EXPECT_EQ(d.err, "");
        ASSERT_EQ(d.bytes, in);
        // Read back as whole bytes (as from a file): the padding ends with
        // the coding-error line, and the bytes stand.
        d = decode(e.stream, coded * 8, n);
        EXPECT_EQ(d.bytes, in);
        EXPECT_EQ(d.err, e.bits % 8 ? kCodingError : "");
        // One byte less room cuts.
        d = decode(e.stream, e.bits, n - 1);
        EXPECT_TRUE(d.cut);
        EXPECT_TRUE(d.guard_intact);
        EXPECT_EQ(d.bytes, Bytes(in.begin(), in.end() - 1));
      }
    }
  }
}

TEST(CoderTest, Trace) {
  const Bytes stream = pack("PPZOPPM");
  const struct Case {
    size_t pos;
    const char* line;
  } cases[] = {
      {0, "0 0 P\n"}, {4, "0 2 Z\n"}, {6, "0 3 O\n"}, {8, "1 0 P\n"}, {12, "1 2 M\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    code_trace(stream.data(), c.pos);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
  }
}

class CoderFileTest : public ::testing::Test {
 protected:
  std::string file(const std::string& name, const Bytes& content) {
    const std::string path = root.dir() + "/" + name;
    write_file(path, std::string(content.begin(), content.end()));
    return path;
  }
  static Bytes read(const std::string& path) {
    const std::string s = read_file(path);
    return Bytes(s.begin(), s.end());
  }

  TempRoot root;
};

TEST_F(CoderFileTest, RoundTrips) {
  std::mt19937 rng(7);
  Bytes mixed(150);
  for (unsigned char& b : mixed) b = rng() % 3 ? 0 : static_cast<unsigned char>(rng());
  const Bytes contents[] = {
      mixed,
      Bytes(100, 255),     // the worst case: 225 coded bytes for 100
      Bytes(100000, 0),    // decodes to far more than twice its size
      {0, 0, 0, 5, 0},
  };
  for (const Bytes& content : contents) {
    SCOPED_TRACE(content.size());
    const std::string path = file("data", content);
    Bytes in_memory(content.size() * 3);
    const size_t bits = code_encode(content.data(), content.size(), in_memory.data(), in_memory.size());
    in_memory.resize(stream_bytes(bits));

    ASSERT_EQ(code_encode_file(path.c_str()), CODE_FILE_OK);
    EXPECT_EQ(read(path + ".enc"), in_memory);
    Bytes handed;
    size_t handed_bits = 0;
    ASSERT_EQ(code_encode_file(path.c_str(), &handed, &handed_bits), CODE_FILE_OK);
    EXPECT_EQ(handed, in_memory);
    EXPECT_EQ(handed_bits, bits);

    testing::internal::CaptureStderr();
    const int rc = code_decode_file((path + ".enc").c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), bits % 8 ? kCodingError : "");
    ASSERT_EQ(rc, CODE_FILE_OK);
    EXPECT_EQ(read(path + ".enc.dec"), content);
    testing::internal::CaptureStderr();
    EXPECT_EQ(code_decode_file((path + ".enc").c_str(), &handed), CODE_FILE_OK);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(handed, content);
  }
}

TEST_F(CoderFileTest, Failures) {
  const std::string missing = root.dir() + "/missing";
  const std::string empty = file("empty", {});
  const std::string big = file("big", Bytes(508, 0x88));
  const std::string padding = file("padding", {0x00});
  const std::string claim = file("claim", Bytes(8, 0xAA));  // a run of 2^32 - 1 zeros
  const std::string blocked = file("blocked", {1, 2, 3});
  make_dirs(blocked + ".enc");  // the output name is taken by a folder
  const std::string coded_blocked = blocked + ".coded";
  const Bytes zp = pack("ZPZP");
  write_file(coded_blocked, std::string(zp.begin(), zp.end()));
  make_dirs(coded_blocked + ".dec");

  using Op = int (*)(const char*);
  const Op encode_op = [](const char* p) { return code_encode_file(p); };
  const Op decode_op = [](const char* p) { return code_decode_file(p); };
  const struct Case {
    const char* what;
    Op op;
    const char* path;
    int rc;
    std::string err;
  } cases[] = {
      {"encode no name", encode_op, nullptr, CODE_FILE_NO_NAME, "Probably due to no filename...\n"},
      {"decode no name", decode_op, "", CODE_FILE_NO_NAME, "Probably due to no filename...\n"},
      {"encode missing", encode_op, missing.c_str(), CODE_FILE_SIZE, "Cannot get filesize...\n"},
      {"decode missing", decode_op, missing.c_str(), CODE_FILE_SIZE, "Cannot get filesize...\n"},
      {"encode empty", encode_op, empty.c_str(), CODE_FILE_EMPTY, "Probably due to invalid filename...\n"},
      {"decode empty", decode_op, empty.c_str(), CODE_FILE_EMPTY, "Probably due to invalid filename...\n"},
      {"decode 508 bytes", decode_op, big.c_str(), CODE_FILE_NOTHING, ""},
      {"decode padding", decode_op, padding.c_str(), CODE_FILE_NOTHING, kCodingError},
      {"decode huge run", decode_op, claim.c_str(), CODE_FILE_NO_MEMORY, "Probably due to no heap memory...\n"},
      {"encode blocked", encode_op, blocked.c_str(), CODE_FILE_WRITE, "Cannot open file for writing\n"},
      {"decode blocked", decode_op, coded_blocked.c_str(), CODE_FILE_WRITE, "Cannot open file for writing\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.op(c.path), c.rc);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
  }
  EXPECT_FALSE(root.exists("/missing.enc"));
  EXPECT_FALSE(root.exists("/big.dec"));

  // A failure hands over nothing.
  Bytes out = {1, 2, 3};
  testing::internal::CaptureStderr();
  EXPECT_EQ(code_decode_file(claim.c_str(), &out), CODE_FILE_NO_MEMORY);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(out.empty());
}

}  // namespace
