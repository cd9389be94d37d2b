// quilsign: the PC-side signing tool.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/digest.h"
#include "tools/quilsign/signer.h"

namespace {

const char USAGE[] =
    "usage:\n"
    "  quilsign new-key OUT.pem                 make a 1024-bit RSA key\n"
    "  quilsign import-key IN.pem OUT.pem       check a 1024-bit RSA key and store it\n"
    "  quilsign sign --key KEY.pem [OPTIONS] FILE...\n"
    "                                           sign files into their .sig companions\n"
    "  quilsign wrap --sig RAW [OPTIONS] FILE   wrap a signature made elsewhere\n"
    "                                           (openssl dgst -md5 -sign) into FILE's .sig\n"
    "  quilsign key-record --key KEY.pem [--ids A B] --out pkeys2.e\n"
    "                                           append the key's record to a key file\n"
    "  quilsign provision --key KEY.pem [--ids A B] --out FILE\n"
    "                                           append the key to a provisioning file\n"
    "  quilsign verify FILE                     check FILE as the daemons do\n"
    "                                           (exit 0 valid, 1 not valid)\n"
    "FILE is the path the daemons use; with QUIL_ROOT set it lies under that\n"
    "device root (the companion's name follows from this path).\n"
    "options:\n"
    "  --md4          MD4 instead of MD5\n"
    "  --keyfile      the key is looked up in /dos/pkeys2.e, not the built-in table\n"
    "  --ids A B      the key's two ids (default 1 1)\n";

struct Args {
  std::string command;
  std::string key;
  std::string sig;
  std::string out;
  KeyRef ref;
  int digest = DIGEST_MD5;
  std::vector<std::string> files;
};

bool parse_number(const char* text, uint32_t* out) {
  char* end = nullptr;
  unsigned long v = strtoul(text, &end, 10);
  if (!*text || *end || v > 0xffffffffUL) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

bool parse(int argc, char** argv, Args* a) {
  if (argc < 2) return false;
  a->command = argv[1];
  for (int i = 2; i < argc; ++i) {
    std::string opt = argv[i];
    bool more = i + 1 < argc;
    if (opt == "--md4") {
      a->digest = DIGEST_MD4;
    } else if (opt == "--keyfile") {
      a->ref.source = 1;
    } else if (opt == "--ids" && i + 2 < argc) {
      if (!parse_number(argv[i + 1], &a->ref.id_a) || !parse_number(argv[i + 2], &a->ref.id_b))
        return false;
      i += 2;
    } else if (opt == "--key" && more) {
      a->key = argv[++i];
    } else if (opt == "--sig" && more) {
      a->sig = argv[++i];
    } else if (opt == "--out" && more) {
      a->out = argv[++i];
    } else if (opt.size() > 1 && opt[0] == '-' && opt[1] == '-') {
      return false;
    } else {
      a->files.push_back(opt);
    }
  }
  return true;
}

int fail(const std::string& message) {
  fprintf(stderr, "quilsign: %s\n", message.c_str());
  return 2;
}

SignerKey* load(const Args& a, std::string* error) {
  if (a.key.empty()) {
    *error = "--key is missing";
    return nullptr;
  }
  return signer_load_key(a.key, error);
}

bool append(const std::string& path, const void* data, size_t n) {
  std::ofstream f(path, std::ios::binary | std::ios::app);
  f.write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
  return static_cast<bool>(f);
}

int cmd_sign(const Args& a) {
  std::string error;
  SignerKey* key = load(a, &error);
  if (!key) return fail(error);
  if (a.files.empty()) error = "no file to sign";
  for (const std::string& file : a.files) {
    std::vector<unsigned char> sig;
    if (!signer_sign_file(key, file, a.digest, &sig, &error) ||
        !signer_write_companion(file, a.ref, a.digest, sig, &error))
      break;
    error.clear();
  }
  signer_free_key(key);
  return error.empty() ? 0 : fail(error);
}

int cmd_wrap(const Args& a) {
  if (a.sig.empty() || a.files.size() != 1) return fail("wrap takes --sig RAW and one FILE");
  std::ifstream in(a.sig, std::ios::binary);
  std::vector<unsigned char> sig((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (sig.empty() || sig.size() > RSA_MAX_LEN) return fail(a.sig + ": not a signature of 1 to 128 bytes");
  std::string error;
  if (!signer_write_companion(a.files[0], a.ref, a.digest, sig, &error)) return fail(error);
  return 0;
}

int cmd_public(const Args& a, bool provisioning) {
  if (a.out.empty()) return fail("--out is missing");
  std::string error;
  SignerKey* key = load(a, &error);
  if (!key) return fail(error);
  RsaPublicKey pub;
  bool ok = signer_public_key(key, &pub);
  signer_free_key(key);
  if (!ok) return fail("cannot read the public key");
  if (provisioning) {
    std::ifstream exists(a.out);
    std::string text;
    if (!exists) text = "# Built-in public keys.\n# key ID_A ID_B BITS MODULUS_HEX EXPONENT_HEX\n";
    text += signer_provision_line(pub, a.ref.id_a, a.ref.id_b) + "\n";
    ok = append(a.out, text.data(), text.size());
  } else {
    std::vector<unsigned char> rec = signer_key_record(pub, a.ref.id_a, a.ref.id_b);
    ok = append(a.out, rec.data(), rec.size());
  }
  return ok ? 0 : fail("cannot write " + a.out);
}

int cmd_import(const Args& a) {
  if (a.files.size() != 2) return fail("import-key takes IN.pem OUT.pem");
  std::string error;
  SignerKey* key = signer_load_key(a.files[0], &error);
  if (!key) return fail(error);
  signer_free_key(key);
  std::ifstream in(a.files[0], std::ios::binary);
  std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ofstream out(a.files[1], std::ios::binary | std::ios::trunc);
  out << pem;
  return out ? 0 : fail("cannot write " + a.files[1]);
}

}  // namespace

int main(int argc, char** argv) {
  Args a;
  if (!parse(argc, argv, &a)) {
    fputs(USAGE, stderr);
    return 2;
  }
  if (a.command == "verify") {
    if (a.files.size() != 1) return fail("verify takes one FILE");
    // The daemons' verdict for the kind of file the path names.
    SignedKind kind = signed_kind_of_path(a.files[0].c_str());
    int valid = check_file_signature(a.files[0].c_str(), kind);
    printf("%s: %s as a %s\n", a.files[0].c_str(), valid ? "valid" : "NOT valid", signed_kind_name(kind));
    return valid ? 0 : 1;
  }
  if (a.command == "new-key") {
    std::string error;
    if (a.files.size() != 1) return fail("new-key takes OUT.pem");
    return signer_new_key(a.files[0], &error) ? 0 : fail(error);
  }
  if (a.command == "import-key") return cmd_import(a);
  if (a.command == "sign") return cmd_sign(a);
  if (a.command == "wrap") return cmd_wrap(a);
  if (a.command == "key-record") return cmd_public(a, false);
  if (a.command == "provision") return cmd_public(a, true);
  fputs(USAGE, stderr);
  return 2;
}
