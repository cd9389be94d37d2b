/*
 * Tests RSA public-key use under one 1024-bit key. rsa_public_decrypt raises a 128-byte value to
 * the key's exponent modulo its modulus and returns the payload after block-type-1 padding. The
 * verify_start, digest_update and verify_finish sequence digests the data and compares it with the
 * digest information recovered from a signature. rsa_key_usable judges a key's exponent. The
 * fixtures are hex strings that from_hex turns into bytes, and dev_key builds the key they belong
 * to. The cases cover bounds on padding, value and length, mismatched digests, and keys with
 * unusable bit counts, moduli or exponents.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/rsa.h"

namespace {

// Fixtures made with the openssl command line and keys/dev-signing-key.pem
// (public exponent 65537):
//  - kSigMd5: `openssl dgst -md5 -sign` over kData;
//  - kSigMd4, kSigMd2: `openssl pkeyutl -sign` (PKCS #1 padding) over the
//    34-byte digest information of kData for digest 4 and 2;
//  - the others: `openssl rsautl -sign -raw` over a hand-made 128-byte block,
//    described at each constant.
const char kData[] = "Signed test data for the digest checks.\n";

const char kModulus[] =
    "b547b19a087bd5a1eb12db0eaf708ebe0a0ce8a15edb50e66a15e03b154a8392"
    "fe492c3e862e741ba185647c325bc1eebc7582433b493145bf97e24c20a9d8a3"
    "a5d64c049b792c9f1eda356c63e5c0e525f61c378e9ac268992d8afdf80ee03b"
    "abba84d852578f28b752da50dff4acd6cbb53d43b2671d39232c8ae6844f900d";

const char kSigMd5[] =
    "787ffa0793f63575bd1a76dcf64d869c74f6b8e7648bc97adea8ad0ccc5486cf"
    "5af6a6847dcaacbc15f7aaa169693c5a218668eea901748cedaea1b5cee84814"
    "9322987d35a872593a66f8bc2f707494aa8f87ac6e1ba390e758e35e8a926c30"
    "46c35b93f9b7a8f4da9d244a0a67b1f396922175bb9688992699d4e3ca7db9b1";

const char kSigMd4[] =
    "568bb1bac57297c1354e6ea4998c3e692d8f7d592732fba9bf4dec9d9ef6f014"
    "6df4ef0e09424fb9863e757260c16d12e0be92189a02cf20446ce693c44c88be"
    "160db597515ff5fdff5de110092367c515408459043c5222b829eabf02d607fd"
    "1d85a6ed8669a2554172579e1117e70772b4d6f10ffcc18868ec7caca9a68bf8";

const char kSigMd2[] =
    "b0e6e6249f9fc10231b386fcd2305af92a0cdeb6266e2520e581464c467ceb23"
    "35695cd6618c2d87cf51925f272fc825998466833f0dc412c75f470506e3f95b"
    "94ead27057e1d4e1247fdedd70d44e5b40d33cc8c614ec367f589854c09db03a"
    "298a642e54e0a08879bf79f18c3bfdede839fe5a56df40452081824b11f914b3";

// 00 01, 8 x ff, 00, then 117 bytes (i * 7 + 3) & 0xff: the shortest valid padding.
const char kPad8[] =
    "1ade5c43eb77f76ef4e1657bbc15089df2004676178cc4c6fe4bdf7afb1d2be5"
    "1c87831227cfa459168a08027b5f505117941a708a388c31b33982fa9cba4d23"
    "a35f6db581fd52a26dd7951d7dd31aae01400819f37ba5f449e188b8d6bffa23"
    "b7ebe940865f49379653be48b1b82af5a167e230f5142d84c85662594e88ea1b";

// 00 01, 7 x ff, 00, then 118 bytes of the same pattern.
const char kPad7[] =
    "6d289f25c4f0b9b4718bf634194e2142a4394a1dd8efaef30aea6d9a0b9f5b2d"
    "b218be6cf13609074a0fca9a7ed9ac894cbdcdbf09425fdf44cf11f85cccd595"
    "6e088226e1b735c83d614b9181009444e80d6a10e314c8289ebb9d3f282fc4a0"
    "7aade95d44229f2fc16ba1ad3cf8555ddac6eecb411ffa0cc25b9693cec3a43b";

// Block type 2: 00 02, 8 x ff, 00, 117 bytes.
const char kType2[] =
    "aae83d5d37058f0fb8dc6b829f755e976d917b73ad7780d9b64b790a58108525"
    "2d8fb340c3660e2b0ef571947c988445a8d4bc37edf3f9aa350c15d1aebe4acc"
    "061a45621c7da7fb11944faaf0331d0b41699795d979fe2a49517d1ab6a209df"
    "73512d967960ec2641e5acbf11cdce4ac021e88743f9aa8ed1e982c46f5ac649";

// 00 01 and ff to the end: no 00 separator.
const char kNoSeparator[] =
    "5aaf992579a82a25fa717ce5a779a415dc4a7dea6addf260934d0ade72df8455"
    "692eff890ec214fcc7344f7ba3dd807abe515e2628544d929afae71f917aa291"
    "8f979f24430c9dae8c2eebbc394181f008b1ed67900904cc91b9d69113ed9b1e"
    "565551c43d4642c875cc84f65b917aa6cbb540d87b86b9c625a67c011f2a9ff5";

// 01 01, 8 x ff, 00, 117 bytes: wrong first byte.
const char kLeadingOne[] =
    "9f98fbf0918155839b2438951579519536a09dc7acd91e1aeb6e9feedd401bc0"
    "bee36c6bdc530fe450255aa21b1fde6c38ca01ae28cf53691e64de4e15936858"
    "30d5a6b6e18cf699fc458bb7962470ed5d87613277e05b00f2133d342de55ef5"
    "c1ba1cd5237b6bd00a1881b46bc0333f48b4e99daa299db30346d3f46e7ce66e";

// 00 01, 125 x ff, 00: valid padding around an empty payload.
const char kEmptyPayload[] =
    "1d55eaee4687490b138a9e2e94a009624b62cc927132acc93f31b0d1f5f77aab"
    "c4fca1cee91d0fbc218e6b246adb25818318b93627be9e9f87ca52d5a6322025"
    "ddccad633eaa6db22bfee77b5976818056e2406ae59ad0cad55e6028550149bd"
    "03fbae579eccb0a006c35afc1b0afc72bdf870664a4e38a6ced519570ad21ff9";

// A correctly padded digest information holding the MD5 digest of kData
// but naming digest 4 in byte 13.
const char kMd5DigestNamedMd4[] =
    "669dace84bde6bb3ab9d8cab14e02e8efa3ffe18b6df87acb656240367b0c1f8"
    "66f8bc71afa461ec99a18073626eab2b8ead9fa599cbd024c58af2ed3841fd15"
    "c221f2a71e5b22a57be41e21c4755cb171d3cf01591fadd4f66e882e381d1170"
    "62db012664f866a5ef6a59e50038ffad228a9b87605638306ecb67cb1a5de6b6";

// The MD5 digest information of kData followed by one extra byte (35 bytes).
const char kMd5InfoPlusOneByte[] =
    "4fb57cb4da515dd5ffd0199a93cfa61b03d9ba748afe1ac180be76a84a73973c"
    "254e1b9a871302f5847cb3e5f59ac034e4fc4309e2863b17399b1ced83bea895"
    "dd608cba4728a563e7203a8133a0de3c62f0541f2bbe93adfb422c4cfc283cb4"
    "4644ba6b2b8cee64519b9d5a71be7eac5d5d99a224325d291a6ccf2f39fb7a8a";

using Bytes = std::vector<unsigned char>;

// Reads two hex digits at a time, and a trailing odd digit is dropped; each constant above is 256
// digits, so 128 bytes.
Bytes from_hex(const std::string& h) {
  Bytes out;
  for (size_t i = 0; i + 1 < h.size(); i += 2)
    out.push_back(static_cast<unsigned char>(std::stoul(h.substr(i, 2), nullptr, 16)));
  return out;
}

// sizeof kData counts the terminating NUL, so one is subtracted to sign only the text.
Bytes data_bytes() { return Bytes(kData, kData + sizeof kData - 1); }

// Fills the whole RSA_MAX_LEN-byte modulus from kModulus and stores the exponent as a big-endian
// field of the same width, so 65537 is 01 00 01 in its last three bytes and zeros elsewhere.
RsaPublicKey dev_key() {
  RsaPublicKey key{};
  key.bits = 1024;
  Bytes n = from_hex(kModulus);
  std::memcpy(key.modulus, n.data(), RSA_MAX_LEN);
  key.exponent[RSA_MAX_LEN - 3] = 0x01;  // 65537, right-aligned
  key.exponent[RSA_MAX_LEN - 1] = 0x01;
  return key;
}

// Digests data for signature use and checks sig against it.
int verify(int id, const Bytes& data, const Bytes& sig, const RsaPublicKey& key) {
  // The state comes from verify_start, not digest_start; the EXPECTs record setup failures, but
  // the value returned is verify_finish's alone.
  DigestState st;
  EXPECT_EQ(verify_start(&st, id), DIGEST_OK);
  EXPECT_EQ(digest_update(&st, data.data(), data.size()), DIGEST_OK);
  return verify_finish(&st, sig.data(), static_cast<unsigned>(sig.size()), &key);
}

TEST(Rsa, SignaturesOfEachDigestVerifyAndRestartTheState) {
  const struct {
    int id;
    const char* sig;
  } cases[] = {{DIGEST_MD2, kSigMd2}, {DIGEST_MD4, kSigMd4}, {DIGEST_MD5, kSigMd5}};
  const RsaPublicKey key = dev_key();
  const Bytes data = data_bytes();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const Bytes sig = from_hex(c.sig);
    DigestState st;
    ASSERT_EQ(verify_start(&st, c.id), DIGEST_OK);
    ASSERT_EQ(digest_update(&st, data.data(), data.size()), DIGEST_OK);
    // Each fixture is exactly RSA_MAX_LEN bytes, the size of the 1024-bit modulus.
    EXPECT_EQ(verify_finish(&st, sig.data(), RSA_MAX_LEN, &key), DIGEST_OK);

    // After a match the state is a fresh digest of the same kind.
    ASSERT_EQ(digest_update(&st, data.data(), data.size()), DIGEST_OK);
    // Had the state not restarted, the data would now be digested twice and this second check
    // would fail.
    EXPECT_EQ(verify_finish(&st, sig.data(), RSA_MAX_LEN, &key), DIGEST_OK);
  }
}

TEST(Rsa, DecryptReturnsThePayloadAfterThePadding) {
  const RsaPublicKey key = dev_key();
  unsigned char out[RSA_MAX_LEN];
  unsigned len = 0;

  // kPad8 has the shortest padding accepted, so 128 - 2 - 8 - 1 = 117 payload bytes remain, each
  // checked against the pattern it was made from.
  Bytes sig = from_hex(kPad8);
  ASSERT_EQ(rsa_public_decrypt(out, &len, sig.data(), RSA_MAX_LEN, &key), DIGEST_OK);
  ASSERT_EQ(len, 117u);
  for (unsigned i = 0; i < len; ++i) ASSERT_EQ(out[i], static_cast<unsigned char>(i * 7 + 3)) << i;

  // 125 bytes of ff plus the two header bytes and the separator fill all 128 bytes, so the payload
  // is empty and len is 0.
  sig = from_hex(kEmptyPayload);
  EXPECT_EQ(rsa_public_decrypt(out, &len, sig.data(), RSA_MAX_LEN, &key), DIGEST_OK);
  EXPECT_EQ(len, 0u);

  // A real signature's payload is the DIGEST_INFO_LEN-byte digest information, whose byte 13 names
  // the digest algorithm.
  sig = from_hex(kSigMd5);
  ASSERT_EQ(rsa_public_decrypt(out, &len, sig.data(), RSA_MAX_LEN, &key), DIGEST_OK);
  ASSERT_EQ(len, DIGEST_INFO_LEN);
  EXPECT_EQ(out[13], DIGEST_MD5);
}

TEST(Rsa, DecryptRefusesBadValuesAndPadding) {
  // A leading zero byte keeps the numeric value but makes 129 bytes, which must be refused for
  // length (RE_LEN) rather than for value.
  Bytes too_long = from_hex(kSigMd5);
  too_long.insert(too_long.begin(), 0x00);
  // Every case but the last is a well-formed 128-byte value that fails on content: too few ff
  // bytes, the wrong block type, no separator, the wrong first byte, or a value not below the
  // modulus.
  const struct {
    const char* name;
    Bytes in;
    int expected;
  } cases[] = {
      {"7 bytes of ff", from_hex(kPad7), RE_DATA},
      {"block type 2", from_hex(kType2), RE_DATA},
      {"no separator", from_hex(kNoSeparator), RE_DATA},
      {"first byte 01", from_hex(kLeadingOne), RE_DATA},
      {"value equal to the modulus", from_hex(kModulus), RE_DATA},
      {"value above the modulus", Bytes(RSA_MAX_LEN, 0xff), RE_DATA},
      {"129 bytes", too_long, RE_LEN},
  };
  const RsaPublicKey key = dev_key();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    unsigned char out[RSA_MAX_LEN];
    // len starts at 99, so the check shows that every refusal resets it to 0.
    unsigned len = 99;
    EXPECT_EQ(rsa_public_decrypt(out, &len, c.in.data(), static_cast<unsigned>(c.in.size()), &key),
              c.expected);
    EXPECT_EQ(len, 0u);
  }
}

TEST(Rsa, VerifyFailures) {
  // Flipping the low bit of byte 5 changes the MD5 digest of the data, so the genuine signature
  // must no longer match.
  Bytes flipped = data_bytes();
  flipped[5] ^= 0x01;
  Bytes too_long = from_hex(kSigMd5);
  too_long.push_back(0x00);
  // The codes split the failures: a block that decrypts but holds the wrong digest, a wrong
  // algorithm byte or a payload of the wrong length gives RE_SIGNATURE; a block whose decryption
  // fails, through a value equal to the modulus or short padding, gives RE_PUBLIC_KEY; only a
  // signature of the wrong length gives RE_LEN.
  const struct {
    const char* name;
    int id;
    Bytes data;
    Bytes sig;
    int expected;
  } cases[] = {
      {"one data bit changed", DIGEST_MD5, flipped, from_hex(kSigMd5), RE_SIGNATURE},
      {"MD5 signature, MD4 digest", DIGEST_MD4, data_bytes(), from_hex(kSigMd5), RE_SIGNATURE},
      {"MD5 digest named digest 4", DIGEST_MD5, data_bytes(), from_hex(kMd5DigestNamedMd4),
       RE_SIGNATURE},
      {"35-byte payload", DIGEST_MD5, data_bytes(), from_hex(kMd5InfoPlusOneByte), RE_SIGNATURE},
      {"117-byte payload", DIGEST_MD5, data_bytes(), from_hex(kPad8), RE_SIGNATURE},
      {"empty payload", DIGEST_MD5, data_bytes(), from_hex(kEmptyPayload), RE_SIGNATURE},
      {"value equal to the modulus", DIGEST_MD5, data_bytes(), from_hex(kModulus), RE_PUBLIC_KEY},
      {"7 bytes of ff", DIGEST_MD5, data_bytes(), from_hex(kPad7), RE_PUBLIC_KEY},
      {"129-byte signature", DIGEST_MD5, data_bytes(), too_long, RE_LEN},
  };
  const RsaPublicKey key = dev_key();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(verify(c.id, c.data, c.sig, key), c.expected);
  }
}

TEST(Rsa, UnusableKeysAreRefused) {
  const Bytes sig = from_hex(kSigMd5);
  const Bytes data = data_bytes();
  // Each key change makes decryption fail with its own code, yet verify reports all of them as
  // RE_PUBLIC_KEY. For 1016 bits only 127 signature bytes are passed, matching 1016 / 8, while the
  // modulus still fills 128 bytes, and RE_LEN is still expected.
  const struct {
    const char* name;
    uint16_t bits;
    bool zero_modulus;
    unsigned in_len;
    int decrypt_result;
  } cases[] = {
      {"no bits", 0, false, RSA_MAX_LEN, RE_LEN},
      {"1025 bits", 1025, false, RSA_MAX_LEN, RE_LEN},
      {"65535 bits", 65535, false, RSA_MAX_LEN, RE_LEN},
      {"modulus longer than the bit count", 1016, false, RSA_MAX_LEN - 1, RE_LEN},
      {"zero modulus", 1024, true, RSA_MAX_LEN, RE_DATA},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RsaPublicKey key = dev_key();
    key.bits = c.bits;
    // Zeroing the modulus leaves the bit count valid, so the refusal comes from the value check
    // (RE_DATA) rather than from length.
    if (c.zero_modulus) std::memset(key.modulus, 0, sizeof key.modulus);
    unsigned char out[RSA_MAX_LEN];
    unsigned len = 99;
    EXPECT_EQ(rsa_public_decrypt(out, &len, sig.data(), c.in_len, &key), c.decrypt_result);
    EXPECT_EQ(len, 0u);
    // verify gets the same possibly shortened signature as the decrypt call above.
    EXPECT_EQ(verify(DIGEST_MD5, data, Bytes(sig.begin(), sig.begin() + c.in_len), key),
              RE_PUBLIC_KEY);
  }
}

// With exponent 1 every well-formed block is its own signature: anyone could
// sign anything with such a key. Even exponents are no RSA keys at all.
TEST(Rsa, ExponentsBelowThreeOrEvenAreRefused) {
  const Bytes data = data_bytes();
  unsigned char digest[DIGEST_MAX_LEN];
  unsigned digest_len = 0;
  DigestState st;
  ASSERT_EQ(digest_start(&st, DIGEST_MD5), DIGEST_OK);
  ASSERT_EQ(digest_update(&st, data.data(), data.size()), DIGEST_OK);
  ASSERT_EQ(digest_finish(&st, digest, &digest_len), DIGEST_OK);
  // The PKCS #1 block of the digest, offered as the "signature".
  Bytes forged(RSA_MAX_LEN, 0xff);
  forged[0] = 0x00;
  forged[1] = 0x01;
  // The block is 00 01, ff filler, a 00 separator at index 128 - 34 - 1 = 93, and then the 34-byte
  // digest information that digest_info_build writes.
  forged[RSA_MAX_LEN - DIGEST_INFO_LEN - 1] = 0x00;
  digest_info_build(forged.data() + RSA_MAX_LEN - DIGEST_INFO_LEN, DIGEST_MD5, digest);

  // 0, 1 and 2 are below three, while 4 and 65536 are even, 65536 with a zero last byte; 3, 5 and
  // 65537 are accepted.
  const struct {
    uint32_t exponent;
    bool usable;
  } cases[] = {{0, false}, {1, false}, {2, false}, {4, false}, {65536, false},
               {3, true},  {5, true},  {65537, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exponent);
    RsaPublicKey key = dev_key();
    std::memset(key.exponent, 0, sizeof key.exponent);
    // Writes the exponent big-endian into the last four bytes; 65537 gives 00 01 00 01.
    for (int i = 0; i < 4; ++i)
      key.exponent[RSA_MAX_LEN - 1 - i] = static_cast<unsigned char>(c.exponent >> (8 * i));
    EXPECT_EQ(rsa_key_usable(&key), c.usable);
    // Only the exponent-1 key would turn the forged block into itself, so only that key is used to
    // show verify still refuses it.
    if (c.exponent == 1) {
      EXPECT_EQ(verify(DIGEST_MD5, data, forged, key), RE_PUBLIC_KEY);
    }
  }
  // A large odd exponent whose last byte alone is below 3 is usable.
  RsaPublicKey big = dev_key();
  // big has 01 in its first and last bytes, so it is odd and far above 3 even though its last byte
  // is 1; acceptance shows the whole field is read, not just the final byte.
  big.exponent[0] = 0x01;
  big.exponent[RSA_MAX_LEN - 3] = 0x00;
  big.exponent[RSA_MAX_LEN - 1] = 0x01;
  EXPECT_TRUE(rsa_key_usable(&big));
  // dev_key() builds a fresh key, so the genuine MD5 signature must still verify after the edits
  // above.
  EXPECT_EQ(verify(DIGEST_MD5, data, from_hex(kSigMd5), dev_key()), DIGEST_OK);
}

TEST(Rsa, OnlyMd2Md4AndMd5AreUsedForSignatures) {
  DigestState st;
  // verify_start accepts only the three MD ids, and it refuses SHS even though digest_start
  // accepts it.
  for (int id : {DIGEST_MD2, DIGEST_MD4, DIGEST_MD5}) EXPECT_EQ(verify_start(&st, id), DIGEST_OK) << id;
  for (int id : {0, 1, int(DIGEST_SHS), 6}) EXPECT_EQ(verify_start(&st, id), RE_DIGEST_ALGORITHM) << id;

  // A state that verify_start would not have made: refused, not digested
  // into a 16-byte area with its 20-byte result.
  const RsaPublicKey key = dev_key();
  const Bytes sig = from_hex(kSigMd5);
  ASSERT_EQ(digest_start(&st, DIGEST_SHS), DIGEST_OK);
  EXPECT_EQ(verify_finish(&st, sig.data(), RSA_MAX_LEN, &key), RE_DIGEST_ALGORITHM);
  // An all-zero state, as a wipe leaves it, is refused as well.
  std::memset(&st, 0, sizeof st);
  EXPECT_EQ(verify_finish(&st, sig.data(), RSA_MAX_LEN, &key), RE_DIGEST_ALGORITHM);
}

}  // namespace
