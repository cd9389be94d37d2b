// File signatures end to end: companions made by the signing tool (and by
// OpenSSL's own command line) checked by the daemons' check.
#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

#include "common/coder.h"
#include "common/digest.h"
#include "common/signature.h"
#include "tests/support/run.h"
#include "tests/support/launcher.h"
#include "tests/support/temp_root.h"
#include "tools/quilsign/signer.h"

namespace {

// Signatures made with this key under a default KeyRef pass the check, so it stands for a built-in
// key; the provisioning test below ties it to ids 1 1.
const std::string DEV_KEY = std::string(QUIL_SOURCE_DIR) + "/keys/dev-signing-key.pem";
// Its public key goes into key-file records under ids 7/9, and it signs the track list that those
// records must vouch for.
const std::string KEYFILE_KEY = std::string(QUIL_SOURCE_DIR) + "/keys/dev-keyfile-key.pem";
// Every command below is this string plus arguments joined by spaces; its exit status 0 means
// valid, 1 means not valid and 2 means a usage error.
const std::string QUILSIGN = launch_command(std::string(QUIL_BINARY_DIR) + "/tools/quilsign/quilsign");

// Copies the bytes one for one, so key records can be joined with plain string concatenation.
std::string bytes(const std::vector<unsigned char>& v) { return std::string(v.begin(), v.end()); }

class SignatureTest : public ::testing::Test {
 protected:
  // Each test gets a fresh root holding /dos/prog with this content; a key that fails to load
  // stops the test before any signing.
  void SetUp() override {
    std::string error;
    key = signer_load_key(DEV_KEY, &error);
    ASSERT_NE(key, nullptr) << error;
    content = "#!/bin/sh\necho a program that the daemon starts\n";
    root.write("/dos/prog", content);
  }
  void TearDown() override { signer_free_key(key); }

  // Signs the whole file with `with` if given, else the fixture key, then writes the companion
  // carrying `ref` and `digest`. An ASSERT failure here leaves only this helper, so the calling
  // test goes on and fails at its own check.
  void sign(const char* device_path, int digest = DIGEST_MD5, KeyRef ref = KeyRef(),
            SignerKey* with = nullptr) {
    std::vector<unsigned char> sig;
    std::string error;
    ASSERT_TRUE(signer_sign_file(with ? with : key, device_path, digest, &sig, &error)) << error;
    ASSERT_TRUE(signer_write_companion(device_path, ref, digest, sig, &error)) << error;
  }

  // A companion for /dos/prog from a record that the test edits.
  void write_record(void (*edit)(SignatureRecord*), size_t record_bytes = SIG_RECORD_SIZE) {
    std::vector<unsigned char> sig;
    std::string error;
    // The signature comes from the real signer, so only the fields that `edit` changes make the
    // record bad.
    ASSERT_TRUE(signer_sign_file(key, "/dos/prog", DIGEST_MD5, &sig, &error));
    SignatureRecord rec{};
    rec.digest = DIGEST_MD5;
    // Ids 1/1 are those the provisioning test gives the development key, so the unedited record
    // names a built-in key.
    rec.key_id_a = rec.key_id_b = 1;
    // The length must equal the file size exactly; the record rules show that one byte either way
    // fails.
    rec.length = static_cast<int32_t>(content.size());
    memcpy(rec.signature, sig.data(), sig.size());
    rec.signature_len = static_cast<uint32_t>(sig.size());
    edit(&rec);
    unsigned char raw[SIG_RECORD_SIZE];
    signature_record_pack(rec, raw);
    std::vector<unsigned char> coded(400, 0);
    // Only `record_bytes` of the packed record are encoded, so passing SIG_RECORD_SIZE - 1 makes a
    // companion whose record is one byte short.
    size_t bits = code_encode(raw, record_bytes, coded.data(), coded.size());
    std::string file(4, '\0');
    // The companion opens with the coded bit count as four little-endian bytes: 1234 bits are
    // written as 0xD2 0x04 0x00 0x00.
    for (int i = 0; i < 4; ++i) file[i] = static_cast<char>(bits >> (8 * i));
    // Then come just the bytes that hold those bits, rounded up: 1234 bits take (1234 + 7) / 8 =
    // 155 bytes.
    file += std::string(coded.begin(), coded.begin() + static_cast<long>((bits + 7) / 8));
    root.write("/dos/prog.sig", file);
  }

  TempRoot root;
  SignerKey* key = nullptr;
  std::string content;
};

// The companion name cuts at the last '.' anywhere in the path and adds ".sig", or appends ".sig"
// when there is no '.'. A '.' at the very start gives none, and a result longer than 255
// characters gives none, though `out` has room for more.
TEST(SignatureCompanion, Paths) {
  const std::string longest(251, 'x');
  struct Case {
    std::string path;
    std::string companion;  // empty: none
  } cases[] = {
      {"/dos/boot.pac", "/dos/boot.sig"},
      {"/dos/hdparm", "/dos/hdparm.sig"},
      {"a.b.c", "a.b.sig"},
      {"/dos/dir.d/file", "/dos/dir.sig"},  // the search for '.' does not stop at '/'
      {".hidden", ""},
      {longest, longest + ".sig"},
      {longest + "x", ""},
  };
  for (const Case& c : cases) {
    char out[300] = "";
    bool has = signature_companion(c.path.c_str(), out, sizeof out);
    EXPECT_EQ(has, !c.companion.empty()) << c.path;
    if (has) {
      EXPECT_EQ(out, c.companion);
    }
  }
}

// The second signing replaces the first companion, so each check sees only the digest just used.
TEST_F(SignatureTest, ToolSignaturesVerifyWithBothDigests) {
  sign("/dos/prog", DIGEST_MD5);
  EXPECT_EQ(check_file_signature("/dos/prog", SIGNED_PROGRAM), 1);
  sign("/dos/prog", DIGEST_MD4);
  EXPECT_EQ(check_file_signature("/dos/prog", SIGNED_PROGRAM), 1);
}

// Flipping the low bit of each byte, adding one byte and dropping the first byte must each fail.
// Restoring the content must pass again, which shows the failures came from the file and not from
// the companion.
TEST_F(SignatureTest, EveryChangedByteFails) {
  sign("/dos/prog");
  for (size_t i = 0; i < content.size(); ++i) {
    std::string changed = content;
    changed[i] ^= 0x01;
    root.write("/dos/prog", changed);
    EXPECT_EQ(check_file_signature("/dos/prog", SIGNED_PROGRAM), 0) << "byte " << i;
  }
  root.write("/dos/prog", content + "x");
  EXPECT_EQ(check_file_signature("/dos/prog", SIGNED_PROGRAM), 0);
  root.write("/dos/prog", content.substr(1));
  EXPECT_EQ(check_file_signature("/dos/prog", SIGNED_PROGRAM), 0);
  root.write("/dos/prog", content);
  EXPECT_EQ(check_file_signature("/dos/prog", SIGNED_PROGRAM), 1);
}

// The command line makes a bare signature over the file's MD5 digest, and wrap puts it into a
// companion.
TEST_F(SignatureTest, OpensslCommandLineSignatureWrappedByTheTool) {
  std::string file = root.path("/dos/prog");
  std::string raw = root.path("/dos/raw.bin");
  ASSERT_EQ(run("openssl dgst -md5 -sign " + DEV_KEY + " -out " + raw + " " + file), 0);
  ASSERT_EQ(run(QUILSIGN + " wrap --sig " + raw + " /dos/prog"), 0);
  EXPECT_EQ(check_file_signature("/dos/prog", SIGNED_PROGRAM), 1);
  // The same signature claimed as MD4: the digest information differs.
  ASSERT_EQ(run(QUILSIGN + " wrap --md4 --sig " + raw + " /dos/prog"), 0);
  EXPECT_EQ(check_file_signature("/dos/prog", SIGNED_PROGRAM), 0);
}

// A key the build does not hold fails, and so does the development key's own signature once the
// companion names ids that no built-in key has. The ids pick the key; the check does not fall back
// to trying the development key.
TEST_F(SignatureTest, AnotherKeyFails) {
  std::string error;
  std::string other_pem = root.path("/other.pem");
  ASSERT_TRUE(signer_new_key(other_pem, &error)) << error;
  SignerKey* other = signer_load_key(other_pem, &error);
  ASSERT_NE(other, nullptr);
  sign("/dos/prog", DIGEST_MD5, KeyRef(), other);
  // The companion is already written, so the key can be freed before the check.
  signer_free_key(other);
  EXPECT_EQ(check_file_signature("/dos/prog", SIGNED_PROGRAM), 0);
  KeyRef unknown;
  unknown.id_b = 2;  // no built-in key has these ids
  sign("/dos/prog", DIGEST_MD5, unknown);
  EXPECT_EQ(check_file_signature("/dos/prog", SIGNED_PROGRAM), 0);
}

// The key file counts only when a built-in key vouches for it; its keys
// then come from the copy that passed, never from the drive again.
class KeyFileTest : public SignatureTest {
 protected:
  // Loaded key-file keys stay in the process, so they are forgotten first. The list is then signed
  // with kf under source 1, the key-file source, as ids 7/9.
  void SetUp() override {
    SignatureTest::SetUp();
    key_file_forget();
    std::string error;
    kf = signer_load_key(KEYFILE_KEY, &error);
    ASSERT_NE(kf, nullptr) << error;
    ASSERT_TRUE(signer_public_key(kf, &kf_pub));
    ASSERT_TRUE(signer_public_key(key, &dev_pub));
    KeyRef ref;
    ref.source = 1;
    ref.id_a = 7;
    ref.id_b = 9;
    root.write(LIST, "/dos/music/a.mp3\n");
    sign(LIST, DIGEST_MD5, ref, kf);
  }
  // Forgets again so that later tests in the same process start without loaded key-file keys.
  void TearDown() override {
    signer_free_key(kf);
    key_file_forget();
    SignatureTest::TearDown();
  }
  // Writes the key file, signed by the built-in development key unless
  // `by_itself`: then by its own key 7/9, as an attacker's drive would.
  void write_key_file(const std::string& records, bool sign_it = true, bool by_itself = false) {
    root.write(KEY_FILE, records);
    if (!sign_it) return;
    KeyRef self;
    self.source = 1;
    self.id_a = 7;
    self.id_b = 9;
    if (by_itself)
      sign(KEY_FILE, DIGEST_MD5, self, kf);
    else
      sign(KEY_FILE);
  }
  // One key-file record for `k` under ids a/b, in the signing tool's format.
  std::string record(const RsaPublicKey& k, uint32_t a, uint32_t b) { return bytes(signer_key_record(k, a, b)); }

  // A track list: the kind of file a key of the key file signs.
  static constexpr const char* LIST = "/dos/list.m3u";
  SignerKey* kf = nullptr;
  RsaPublicKey kf_pub, dev_pub;
};

TEST_F(KeyFileTest, OnlyAKeyFileSignedWithABuiltInKeyLendsItsKeys) {
  // Ids 7/8 for the development key and 7/9 for kf; the list is signed as 7/9, so only the second
  // record can serve it.
  const std::string good = record(dev_pub, 7, 8) + record(kf_pub, 7, 9);
  RsaPublicKey exponent_one = kf_pub;
  memset(exponent_one.exponent, 0, sizeof exponent_one.exponent);
  // The exponent is big-endian over RSA_MAX_LEN bytes, so this sets it to 1; such a key must be
  // refused even in a signed file.
  exponent_one.exponent[RSA_MAX_LEN - 1] = 1;
  struct Case {
    const char* what;
    std::string records;
    bool sign_it;
    bool by_itself;
    bool loads;  // the key file itself passes
    int valid;   // the track list signed with key 7/9 passes
  } cases[] = {
      {"signed with a built-in key", good, true, false, true, 1},
      {"no key file", "", false, false, false, 0},
      {"not signed", good, false, false, false, 0},
      {"signed by a key inside itself", good, true, true, false, 0},
      {"last record cut short", good.substr(0, good.size() - 1), true, false, true, 0},
      {"ids swapped", record(kf_pub, 9, 7), true, false, true, 0},
      {"exponent 1", record(exponent_one, 7, 9), true, false, true, 0},
      {"more records than a key file holds",
       good + std::string(KEY_FILE_MAX_RECORDS * KEY_RECORD_SIZE, '\0'), true, false, false, 0},
  };
  // Each case clears the loaded keys, the key file and its companion, so nothing carries over from
  // the case before.
  for (const Case& c : cases) {
    key_file_forget();
    unlink(root.path(KEY_FILE).c_str());
    unlink(root.path("/dos/pkeys2.sig").c_str());
    if (!c.records.empty()) write_key_file(c.records, c.sign_it, c.by_itself);
    // The list is checked first, so key_file_loaded afterwards reports what that check loaded. A
    // cut-short last record or a refused key still lets the file load, but 7/9 serves nothing; too
    // many records refuse the whole file.
    EXPECT_EQ(check_file_signature(LIST, SIGNED_PLAYLIST), c.valid) << c.what;
    EXPECT_EQ(key_file_loaded(), c.loads) << c.what;
    // As a file of its own kind, the key file passes exactly when it loaded.
    EXPECT_EQ(check_file_signature(KEY_FILE, SIGNED_KEY_FILE), c.loads ? 1 : 0) << c.what;
    // The signing tool's check gives the daemons' verdict.
    EXPECT_EQ(run(QUILSIGN + " verify " + LIST), c.valid == 1 ? 0 : 1) << c.what;
    EXPECT_EQ(run(QUILSIGN + " verify " + KEY_FILE), c.loads ? 0 : 1) << c.what;
  }
}

TEST_F(KeyFileTest, LaterLookupsUseTheVerifiedCopyNotTheDrive) {
  write_key_file(record(kf_pub, 7, 9));
  // Loading here fixes the copy that all later lookups use.
  ASSERT_EQ(key_file_load(), 1);
  // A record appended on the drive afterwards signs nothing...
  std::string error;
  std::string other_pem = root.path("/other.pem");
  ASSERT_TRUE(signer_new_key(other_pem, &error)) << error;
  SignerKey* other = signer_load_key(other_pem, &error);
  ASSERT_NE(other, nullptr);
  RsaPublicKey other_pub;
  ASSERT_TRUE(signer_public_key(other, &other_pub));
  // The appended record for ids 5/5 is on the drive only, after the load, so it must lend no key.
  root.write(KEY_FILE, root.read(KEY_FILE) + record(other_pub, 5, 5));
  root.write("/dos/evil", "#!/bin/sh\necho evil\n");
  KeyRef ref;
  ref.source = 1;
  ref.id_a = ref.id_b = 5;
  sign("/dos/evil", DIGEST_MD5, ref, other);
  signer_free_key(other);
  EXPECT_EQ(check_file_signature("/dos/evil", SIGNED_PLAYLIST), 0);
  // ...and the keys that passed still serve with the file gone.
  unlink(root.path(KEY_FILE).c_str());
  EXPECT_EQ(check_file_signature(LIST, SIGNED_PLAYLIST), 1);
}

// A key that a PC tool must carry to sign playlists signs nothing else:
// programs, the program table, images and the key file need a built-in key.
TEST_F(KeyFileTest, AKeyOfTheKeyFileSignsPlaylistsOnly) {
  // The cases below hold only when key-file keys are limited to playlists.
  if (key_file_kinds != SIGNED_PLAYLIST) GTEST_SKIP() << "a build whose key policy was widened";
  write_key_file(record(kf_pub, 7, 9));
  KeyRef ref;
  ref.source = 1;
  ref.id_a = 7;
  ref.id_b = 9;
  // /dos/prog is now signed with the key-file key 7/9, and it is checked as each kind in turn.
  sign("/dos/prog", DIGEST_MD5, ref, kf);
  struct Case {
    SignedKind kind;
    int by_key_file;  // signed with key 7/9 of the key file
  } cases[] = {
      {SIGNED_PLAYLIST, 1}, {SIGNED_PROGRAM, 0}, {SIGNED_PROGRAM_TABLE, 0},
      {SIGNED_IMAGE, 0},    {SIGNED_KEY_FILE, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(check_file_signature("/dos/prog", c.kind), c.by_key_file) << signed_kind_name(c.kind);
  // The tool gives the verdict for the kind the name says.
  EXPECT_EQ(run(QUILSIGN + " verify /dos/prog"), 1);
  // Re-signed with the built-in key, the same file passes as every kind, including the key file.
  sign("/dos/prog");
  for (const Case& c : cases) EXPECT_EQ(check_file_signature("/dos/prog", c.kind), 1) << signed_kind_name(c.kind);
  EXPECT_EQ(run(QUILSIGN + " verify /dos/prog"), 0);
}

// The good companion is four bytes of bit count followed by coded bytes; each case breaks its size
// or its header.
TEST_F(SignatureTest, MalformedCompanionsFail) {
  sign("/dos/prog");
  std::string good = root.read("/dos/prog.sig");
  ASSERT_EQ(check_file_signature("/dos/prog", SIGNED_PROGRAM), 1);
  struct Case {
    const char* what;
    std::string companion;
  } cases[] = {
      {"empty", ""},
      {"three bytes", good.substr(0, 3)},
      {"one byte short", good.substr(0, good.size() - 1)},
      {"one byte long", good + std::string(1, '\0')},
      {"1025 bytes", good + std::string(1025 - good.size(), '\0')},
      {"bit count zero", std::string(4, '\0') + good.substr(4)},
  };
  for (const Case& c : cases) {
    root.write("/dos/prog.sig", c.companion);
    EXPECT_EQ(check_file_signature("/dos/prog", SIGNED_PROGRAM), 0) << c.what;
  }
  root.write("/dos/prog.sig", good);
  EXPECT_EQ(check_file_signature("/dos/prog", SIGNED_PROGRAM), 1);
  // A file that does not exist gives 0, the same as a bad signature.
  EXPECT_EQ(check_file_signature("/dos/missing", SIGNED_PROGRAM), 0);
}

// Each case changes one field of an otherwise valid record: digest codes 2, 3 and 6, a length that
// is not the file size, a start other than 0, signature lengths of 127 and 129, and the key-file
// source on a program all fail.
TEST_F(SignatureTest, RecordRules) {
  struct Case {
    const char* what;
    void (*edit)(SignatureRecord*);
    int valid;
  } cases[] = {
      {"unchanged", [](SignatureRecord*) {}, 1},
      {"digest 2", [](SignatureRecord* r) { r->digest = 2; }, 0},
      {"digest 3", [](SignatureRecord* r) { r->digest = 3; }, 0},
      {"digest 6", [](SignatureRecord* r) { r->digest = 6; }, 0},
      {"length one short", [](SignatureRecord* r) { r->length -= 1; }, 0},
      {"length one long", [](SignatureRecord* r) { r->length += 1; }, 0},
      {"length zero", [](SignatureRecord* r) { r->length = 0; }, 0},
      {"start 1", [](SignatureRecord* r) { r->start = 1; }, 0},
      {"start negative", [](SignatureRecord* r) { r->start = -1; }, 0},
      {"signature length 129", [](SignatureRecord* r) { r->signature_len = 129; }, 0},
      {"signature length 127", [](SignatureRecord* r) { r->signature_len = 127; }, 0},
      {"key file source", [](SignatureRecord* r) { r->key_source = 1; }, 0},
  };
  for (const Case& c : cases) {
    write_record(c.edit);
    EXPECT_EQ(check_file_signature("/dos/prog", SIGNED_PROGRAM), c.valid) << c.what;
  }
  // The record is encoded one byte short of SIG_RECORD_SIZE and must fail.
  write_record([](SignatureRecord*) {}, SIG_RECORD_SIZE - 1);
  EXPECT_EQ(check_file_signature("/dos/prog", SIGNED_PROGRAM), 0) << "record of 155 bytes";
}

// verify works under the device root and says why a file is not valid.
TEST_F(SignatureTest, VerifyCommandSaysWhyAFileIsNotValid) {
  sign("/dos/prog");
  const std::string verify = QUILSIGN + " verify /dos/prog";
  EXPECT_EQ(command_output(verify), std::make_pair(0, std::string("/dos/prog: valid as a program\n")));
  root.write("/dos/prog", content + "!");
  // A file changed after signing gets this message, the same one given for a key the build does
  // not hold.
  EXPECT_EQ(command_output(verify),
            std::make_pair(1, std::string("/dos/prog: NOT valid as a program: the signature in /dos/prog.sig does "
                                          "not match the file, or names a key this build does not hold\n")));
  // An empty companion is reported apart from a missing one, and a missing file apart from both.
  root.write("/dos/prog.sig", "");
  EXPECT_EQ(command_output(verify).second,
            "/dos/prog: NOT valid as a program: its signature /dos/prog.sig is no signature file\n");
  unlink(root.path("/dos/prog.sig").c_str());
  EXPECT_EQ(command_output(verify).second,
            "/dos/prog: NOT valid as a program: its signature /dos/prog.sig is missing\n");
  unlink(root.path("/dos/prog").c_str());
  EXPECT_EQ(command_output(verify).second, "/dos/prog: NOT valid as a program: the file is missing\n");
}

// Usage errors exit 2, apart from the 1 for a file that is not valid, and each message is matched
// as a prefix of the output.
TEST(SignatureTool, UsageErrorsSayWhatWasWrong) {
  TempRoot root;
  const struct {
    const char* args;
    const char* says;
  } cases[] = {
      {"", "quilsign: no command given"},
      {"frobnicate", "quilsign: unknown command frobnicate"},
      {"sign /dos/x", "quilsign: --key is missing"},
      {"sign --key", "quilsign: --key needs a value"},
      {"sign --frob /dos/x", "quilsign: unknown option --frob"},
      {"key-record --key k.pem --ids 7", "quilsign: --ids takes two numbers"},
      {"verify", "quilsign: verify takes one FILE"},
  };
  for (const auto& c : cases) {
    auto [status, out] = command_output(QUILSIGN + " " + c.args);
    EXPECT_EQ(status, 2) << c.args;
    EXPECT_EQ(out.rfind(c.says, 0), 0u) << c.args << ": " << out;
  }
}

TEST(SignatureProvisioning, ToolWritesTheCommittedDevelopmentTable) {
  TempRoot root;
  std::string out = root.path("/prov.keys");
  ASSERT_EQ(run(QUILSIGN + " provision --key " + DEV_KEY + " --ids 1 1 --out " + out), 0);
  std::string written = read_file(out);
  std::string committed = read_file(std::string(QUIL_SOURCE_DIR) + "/keys/dev-provision.keys");
  // Only the text from the first "key " on must appear in the committed table.
  std::string line = written.substr(written.find("key "));
  EXPECT_NE(committed.find(line), std::string::npos);
  ASSERT_EQ(builtin_keys[0].id_a, 1u);
  // Entry 1 is the zero terminator, so this build's table holds one built-in key.
  EXPECT_EQ(builtin_keys[1].key.bits, 0) << "the table ends with a zero entry";
}

}  // namespace
