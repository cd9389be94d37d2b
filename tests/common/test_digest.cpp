/*
 * Tests the incremental digest interface for four algorithms chosen by id: published vectors, a
 * million-byte input, inputs split at awkward sizes, output length, wiping of the state, and
 * refusal of unknown ids or unstarted states. Each use runs digest_start, then any number of
 * digest_update calls, then digest_finish, all on one DigestState. The helpers below wrap that
 * order and turn the result into lowercase hex, so each test compares against text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/digest.h"

namespace {

// Writes two lowercase hex digits per byte, high nibble first; for example 0xa5 gives "a5" and
// 0x07 gives "07".
std::string to_hex(const unsigned char* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

// Views the string's bytes as unsigned without copying, so the pointer is only usable while s
// lives.
const unsigned char* bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// digest_finish reports the real length, so only that many bytes of the DIGEST_MAX_LEN buffer are
// encoded: 16 for the MD family and 20 for SHS, per the length test below.
std::string finish_hex(DigestState* st) {
  unsigned char out[DIGEST_MAX_LEN];
  unsigned len = 0;
  EXPECT_EQ(digest_finish(st, out, &len), DIGEST_OK);
  return to_hex(out, len);
}

std::string digest_hex(int id, const std::string& data) {
  DigestState st;
  EXPECT_EQ(digest_start(&st, id), DIGEST_OK);
  EXPECT_EQ(digest_update(&st, bytes(data), data.size()), DIGEST_OK);
  return finish_hex(&st);
}

// Scans the raw bytes of the whole state to prove digest_finish cleared everything, not only the
// output part.
bool all_zero(const DigestState& st) {
  for (unsigned char b : st.bytes)
    if (b != 0) return false;
  return true;
}

const char kAlnum[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// Eight runs of the ten digits, 80 bytes, so the input spans more than one block.
const char kDigits80[] =
    "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
// 56 bytes: the length field no longer fits the first block.
const char kTwoBlock[] = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";

struct Vector {
  int id;
  const char* input;
  const char* digest;
};

// Each entry pairs an algorithm id with input text and its expected hex digest; SHS has only two
// entries here, and its million-byte vector has a test of its own.
const Vector kVectors[] = {
    // RFC 1319
    {DIGEST_MD2, "", "8350e5a3e24c153df2275c9f80692773"},
    {DIGEST_MD2, "a", "32ec01ec4a6dac72c0ab96fb34c0b5d1"},
    {DIGEST_MD2, "abc", "da853b0d3f88d99b30283a69e6ded6bb"},
    {DIGEST_MD2, "message digest", "ab4f496bfb2a530b219ff33031fe06b0"},
    {DIGEST_MD2, "abcdefghijklmnopqrstuvwxyz", "4e8ddff3650292ab5a4108c3aa47940b"},
    {DIGEST_MD2, kAlnum, "da33def2a42df13975352846c30338cd"},
    {DIGEST_MD2, kDigits80, "d5976f79d83d3a0dc9806c3c66f3efd8"},
    // RFC 1320
    {DIGEST_MD4, "", "31d6cfe0d16ae931b73c59d7e0c089c0"},
    {DIGEST_MD4, "a", "bde52cb31de33e46245e05fbdbd6fb24"},
    {DIGEST_MD4, "abc", "a448017aaf21d8525fc10ae87aa6729d"},
    {DIGEST_MD4, "message digest", "d9130a8164549fe818874806e1c7014b"},
    {DIGEST_MD4, "abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9"},
    {DIGEST_MD4, kAlnum, "043f8582f241db351ce627e153e7f0e4"},
    {DIGEST_MD4, kDigits80, "e33b4ddc9c38f2199c3e7b164fcc0536"},
    {DIGEST_MD4, kTwoBlock, "4691a9ec81b1a6bd1ab8557240b245c5"},
    // RFC 1321
    {DIGEST_MD5, "", "d41d8cd98f00b204e9800998ecf8427e"},
    {DIGEST_MD5, "a", "0cc175b9c0f1b6a831c399e269772661"},
    {DIGEST_MD5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
    {DIGEST_MD5, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {DIGEST_MD5, "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {DIGEST_MD5, kAlnum, "d174ab98d277d9f5a5611c2c9f419d9f"},
    {DIGEST_MD5, kDigits80, "57edf4a22be3c955ac49da2e2107b67a"},
    {DIGEST_MD5, kTwoBlock, "8215ef0796a20bcaaae116d3876c664a"},
    // The 1993 hash standard; SHA-1 gives a9993e36... and 84983e44... here.
    {DIGEST_SHS, "abc", "0164b8a914cd2a5e74c4f7ff082c4d97f1edf880"},
    {DIGEST_SHS, kTwoBlock, "d2516ee1acfa5baf33dfc1c471e438449ef134c8"},
};

TEST(Digest, PublishedTestVectors) {
  for (const Vector& v : kVectors) {
    // One loop covers every vector, so the trace names the id and input of any failure.
    SCOPED_TRACE(testing::Message() << "id " << v.id << " \"" << v.input << "\"");
    EXPECT_EQ(digest_hex(v.id, v.input), v.digest);
  }
}

TEST(Digest, ShsOfOneMillionLettersA) {
  // 1000 updates of a 1000-byte chunk feed one million 'a' bytes while only the chunk is held in
  // memory; ASSERT stops at the first refused update.
  const std::string chunk(1000, 'a');
  DigestState st;
  ASSERT_EQ(digest_start(&st, DIGEST_SHS), DIGEST_OK);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(digest_update(&st, bytes(chunk), chunk.size()), DIGEST_OK);
  EXPECT_EQ(finish_hex(&st), "3232affa48628a26653b5aaa44541fd90d690603");
}

TEST(Digest, UpdatesInPiecesEqualOneShot) {
  std::string data(300, '\0');
  // Byte i is (i * 31 + 7) mod 256, e.g. byte 0 is 7 and byte 1 is 38, so the bytes vary and a
  // piece placed wrongly changes the digest.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 + 7);
  // Sizes sit around 16 and 64 and at 55 and 56, so the splits fall just before, on and just after
  // the block and length-field edges.
  const size_t pieces[] = {1, 3, 15, 16, 17, 55, 56, 63, 64, 65, 127, 299};

  for (int id : {DIGEST_MD2, DIGEST_SHS, DIGEST_MD4, DIGEST_MD5}) {
    const std::string whole = digest_hex(id, data);
    for (size_t piece : pieces) {
      SCOPED_TRACE(testing::Message() << "id " << id << ", pieces of " << piece);
      DigestState st;
      ASSERT_EQ(digest_start(&st, id), DIGEST_OK);
      // min trims the last piece; pieces of 299 give 299 bytes and then 1.
      for (size_t at = 0; at < data.size(); at += piece) {
        ASSERT_EQ(digest_update(&st, bytes(data) + at, std::min(piece, data.size() - at)), DIGEST_OK);
        // An empty update with a null pointer between pieces must leave the digest unchanged.
        ASSERT_EQ(digest_update(&st, nullptr, 0), DIGEST_OK);
      }
      EXPECT_EQ(finish_hex(&st), whole);
    }
  }
}

TEST(Digest, FinishSetsTheLengthAndWipesTheState) {
  const struct {
    int id;
    unsigned len;
  } cases[] = {{DIGEST_MD2, 16}, {DIGEST_SHS, 20}, {DIGEST_MD4, 16}, {DIGEST_MD5, 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    DigestState st;
    ASSERT_EQ(digest_start(&st, c.id), DIGEST_OK);
    // 9 is the length of "some data" without its terminator.
    ASSERT_EQ(digest_update(&st, bytes("some data"), 9), DIGEST_OK);
    unsigned char out[DIGEST_MAX_LEN];
    unsigned len = 0;
    EXPECT_EQ(digest_finish(&st, out, &len), DIGEST_OK);
    EXPECT_EQ(len, c.len);
    EXPECT_TRUE(all_zero(st));
  }
}

TEST(Digest, UnknownIdsAndUnstartedStatesAreRefused) {
  DigestState st;
  // Each of these ids, whether next to the valid ones or far outside them, must be refused by
  // digest_start.
  for (int id : {-1, 0, 1, 6, 1000}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(digest_start(&st, id), RE_DIGEST_ALGORITHM);
  }

  // A wiped state (never started, or already finished) is not mistaken for
  // any algorithm.
  std::memset(&st, 0, sizeof st);
  unsigned char out[DIGEST_MAX_LEN];
  // len starts at 99, so the check below shows that a refused finish resets it to 0.
  unsigned len = 99;
  EXPECT_EQ(digest_update(&st, bytes("x"), 1), RE_DIGEST_ALGORITHM);
  EXPECT_EQ(digest_finish(&st, out, &len), RE_DIGEST_ALGORITHM);
  EXPECT_EQ(len, 0u);
}

}  // namespace
