/*
 * Tests the Bignum routines: loading and storing bytes, counting digits, comparing, and modular
 * exponentiation. Helpers turn hex text into big-endian bytes, load them with bn_from_bytes, and
 * print results back as shortest hex through bn_to_bytes, so every case is written and checked as
 * hex strings. The tests show that digits are 32-bit words held least significant first in d, with
 * at most BN_MAX_DIGITS of them. The exponentiation rows run through one loop, and two further
 * tests cover a result that aliases the base and a zero modulus.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/bignum.h"

namespace {

std::vector<unsigned char> from_hex(std::string h) {
  // An odd-length string gets a leading '0' so that each pair is a whole byte: "abc" becomes
  // "0abc", which gives the bytes 0x0a and 0xbc.
  if (h.size() % 2) h.insert(h.begin(), '0');
  std::vector<unsigned char> out;
  // The bytes come out in the order of the text, most significant first, which is the order
  // bn_from_bytes reads.
  for (size_t i = 0; i < h.size(); i += 2)
    out.push_back(static_cast<unsigned char>(std::stoul(h.substr(i, 2), nullptr, 16)));
  return out;
}

Bignum num(const std::string& h) {
  std::vector<unsigned char> b = from_hex(h);
  Bignum n;
  // EXPECT is used rather than ASSERT because ASSERT cannot be used in a function that returns a
  // value, so a failed load is reported and n is still returned.
  EXPECT_TRUE(bn_from_bytes(&n, b.data(), b.size()));
  return n;
}

// Shortest hex form, "0" for zero.
std::string hex(const Bignum& n) {
  // The whole BN_MAX_BYTES buffer is filled, with the value right-aligned behind zero bytes that
  // the text then drops.
  unsigned char b[BN_MAX_BYTES];
  EXPECT_TRUE(bn_to_bytes(b, sizeof b, n));
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (unsigned char c : b) {
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  // Leading zero digits are trimmed, so 0x0a prints as "a". An all-zero value leaves no non-'0'
  // character, gives npos, and prints as "0".
  size_t first = s.find_first_not_of('0');
  return first == std::string::npos ? "0" : s.substr(first);
}

TEST(Bignum, BytesInDigitOrderAndBack) {
  const unsigned char in[] = {0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05};
  Bignum n;
  ASSERT_TRUE(bn_from_bytes(&n, in, sizeof in));
  // The seven bytes carry two leading zeros. The low four bytes, 02 03 04 05, form d[0], 01 forms
  // d[1], and the leading zeros add no digit, so the count is 2.
  EXPECT_EQ(n.d[0], 0x02030405u);
  EXPECT_EQ(n.d[1], 0x01u);
  EXPECT_EQ(bn_digits(n), 2u);

  unsigned char out[8];
  // A buffer larger than the value is padded with zeros on the left, here three of them before 01.
  ASSERT_TRUE(bn_to_bytes(out, sizeof out, n));
  const unsigned char padded[] = {0, 0, 0, 0x01, 0x02, 0x03, 0x04, 0x05};
  EXPECT_EQ(0, memcmp(out, padded, sizeof out));

  unsigned char small[4];
  EXPECT_FALSE(bn_to_bytes(small, sizeof small, n)) << "the top byte does not fit";

  Bignum zero;
  // Zero input bytes give a value with no digits, which is how zero is represented.
  ASSERT_TRUE(bn_from_bytes(&zero, in, 0));
  EXPECT_EQ(bn_digits(zero), 0u);
}

TEST(Bignum, ValuesLongerThan33DigitsAreRefused) {
  // The buffer is 8 bytes longer than BN_MAX_BYTES, so a load succeeds only while those 8 extra
  // leading bytes are zero.
  std::vector<unsigned char> b(BN_MAX_BYTES + 8, 0);
  // The byte 0x80 fills the top of the highest digit without adding a further one.
  b[8] = 0x80;  // top byte of a full 33-digit value, after 8 zero bytes
  Bignum n;
  ASSERT_TRUE(bn_from_bytes(&n, b.data(), b.size()));
  EXPECT_EQ(bn_digits(n), BN_MAX_DIGITS);

  b[7] = 0x01;  // one byte too many
  // One nonzero byte in the extra leading region makes the value too long. The load is refused,
  // and n is left with no digits instead of a partial value.
  EXPECT_FALSE(bn_from_bytes(&n, b.data(), b.size()));
  EXPECT_EQ(bn_digits(n), 0u);
}

TEST(Bignum, Compare) {
  const struct {
    const char* a;
    const char* b;
    int expected;
  } cases[] = {
      {"0", "0", 0},
      {"5", "5", 0},
      {"5", "6", -1},
      {"100000000", "ffffffff", 1},  // a longer value wins over a larger low digit
      {"1ffffffff", "200000000", -1},
      {"ffffffff00000001", "ffffffff00000000", 1},
  };
  for (const auto& c : cases) {
    // The pair being compared appears in any failure message from this iteration.
    SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
    EXPECT_EQ(bn_cmp(num(c.a), num(c.b)), c.expected);
  }
}

// Each row holds hex strings for the base, exponent, modulus and expected result; the result is in
// the shortest form that hex() prints.
struct ExpCase {
  const char* name;
  const char* base;
  const char* exp;
  const char* modulus;
  const char* result;
};

// The long rows were computed with arbitrary-precision integers elsewhere.
const ExpCase kExpCases[] = {
    {"one-digit modulus, base above it",
     "88b065e74dd5a9ec0b0084f7de574f6d7f5364eb98d00ba6b51d8b61ea81606d70db71c4a6d5169ee2c532cf9756a036a93f99f2e8a4987e06082c084826f652bafcaba920f0ac5c57b39e4dbda513bd2d38de7c3bec5519cb674d999253f6b73fe6e7be9ba057171ed40c227dab7ad28687b18d8ce14c8b6edd3a249018775a",
     "b73020538dcceab0",
     "fffffffb",
     "5423860d"},
    {"two-digit even modulus, long exponent",
     "f78a2b57d521eaf4df03e1122d5189bb4d343a84b68f1c71dba58587dc7abbe40eb60ed801cf3574e9ac62aa1b018a7374cc47ee0d33d024285a3e8267133ee6acc5fa209ae3ad42d4cc06b3a1290fc187e81ac2c112e79",
     "9c0109457924d5d63e2b585df625e510bba06c4cbb847ea73ddf5687b4ae07d487e15dc4738be54072ce2b9581ba40bba5c7bac6a99bd634ada11e9451fc914b999753ea56fca68d353e81ce74592c37f7525481775fdcc1ade2c9dbcbfa5cd5e0c18e67ea435e559f81d902837a0c109c3572d8d8a33341189c32bf71c61315",
     "fbc17bff601f4696",
     "278ea8f636ecfaf7"},
    {"Mersenne prime 2^521-1, Fermat",
     "1234567890abcdef",
     "1fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffe",
     "1ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
     "1"},
    {"1024-bit odd modulus, exponent 65537",
     "682b633637316c0088cea9fee945a791c84b039cbae0e87b636feb0ce7e56d537bafa7fc3425bec407286e92584e9cb7108aea221324c266fe662778b674d90d30f3b4ff76760431029d22e1fc83b786d700d83f57c8ded057c0bf6c0b9dbe79ceb56d9160effb82f3660c08c2c0cf0e7f31f3257b05dee562bfc05ac8e65212",
     "10001",
     "ba27cceb7bf464dd74612510418466b578fa89d52bbedfc5d6f0e60c2d36caa19ec92e15cfdc20f39b43380af1de1d008d1af78861e2412c3741f3ae8d7fd0c6ae160fd5f6ddf0b8bd1c8831be873bab0c7450763c375d474032fe3bfee1ca6886c074ecdeaa3171aa880385d606563ec42416dda1204208daa0e46bb15779cf",
     "8584cc9b0e83a6b73d8fa917eaa568324362958b13addbb9d4f4f12c9706d1f1fe7366ae172965e986fca9f3aeb50d8c90499fada7599d861f77da892c3c671f9f644a586c60221f17bc351a71980c5e21773c9745437c8655f802b515f729df1670ea30d56e531508f9889aebb467869df09259ab3cab36bf0a1ec2f5fc6040"},
    {"33-digit modulus, long exponent, base above it",
     "b892e89ac98b708c43c12b59204c1bfd485a61c204c711fe703b43bfc8344c9faf79fa817c43230ec5b1a4abcb1bb61960448e56b134aa70ff0ec4a8df91e44a7ee9d805131dad12b0149b4c2e28cc720318fb7795e40570f7d5068d36bfb6b9d2a829de1317e2c8d419f8d7704b041330cc96845ed2fce29c476bc9f530d78640c58b8c",
     "8622d292805230f5f35e760730c175ed1c8795618832da04782c95c7648d2a49905309318752412b69b83a102febab13a120dacebfcad4d1247200a8c4a8360957a05468390cd11729bc2b8eb78d1e7e13d13cbc6ae890c79b1eb53b188b2fc3bbca868e543329ec0924faaf8b4b122c626e45b403d1bb54fd5e42c14e93334f973f83de",
     "a8ed59cc08264eb27694487f3aaf33bc5363f3eeabfd080c480c892d936b2a3ca268ae9318ab4fd0304f150b636a617b53c74dbd190fe42ee82396a72b846a85b742db00265525e74b94aefa32f6dd7927009bf77b8d7d8036a1b1ee71369e319aea401e3f4c73e75680035ef582753ae90c2d8a00b736912e66c8972214e09c45cbee01",
     "9680ff1b8cedec0ed8f57ceac5d756a164fe5bf80ac843839114d5ba7464dc93501dcd74a0d376c650504ab6455014a81dca2844ed5968743bd370c761f201f248ca3d1c2feb43a663cdf0096b9535077c684c18ae3407d84b821b87ece27e942a9cb5c68459788d45fa0040d66a40986fcca759148313b60a7c56773c760e469b9b3037"},
    {"add-back step of the division",
     "7fffffff800000000000000000000000",
     "1",
     "800000000000000000000001",
     "7fffffffffffffff00000002"},
    {"small", "4", "d", "1f1", "1bd"},  // 4^13 mod 497 = 445
    {"exponent zero", "0", "0", "7", "1"},
    {"modulus one", "5", "3", "1", "0"},
    {"base zero", "0", "5", "b", "0"},
    {"base a multiple of the modulus", "15", "3", "7", "0"},
};

TEST(Bignum, ModularExponentiation) {
  for (const ExpCase& c : kExpCases) {
    SCOPED_TRACE(c.name);
    Bignum r;
    // Each operand is built fresh from its hex string for the call, and the row name labels any
    // failure.
    ASSERT_TRUE(bn_mod_exp(&r, num(c.base), num(c.exp), num(c.modulus)));
    EXPECT_EQ(hex(r), c.result);
  }
}

TEST(Bignum, ResultMayReplaceAnInput) {
  // Index 4 is the 33-digit-modulus row, the one with the most digits in use.
  const ExpCase& c = kExpCases[4];  // 33-digit modulus
  Bignum x = num(c.base);
  // x is passed as both the output and the base, so the result must not be disturbed by writing r
  // over the base during the computation.
  ASSERT_TRUE(bn_mod_exp(&x, x, num(c.exp), num(c.modulus)));
  EXPECT_EQ(hex(x), c.result);
}

TEST(Bignum, ZeroModulusIsRefused) {
  // r starts out nonzero, so the check below shows that a refused call clears it to zero digits.
  Bignum r = num("1234");
  EXPECT_FALSE(bn_mod_exp(&r, num("3"), num("5"), num("0")));
  EXPECT_EQ(bn_digits(r), 0u);
}

}  // namespace
