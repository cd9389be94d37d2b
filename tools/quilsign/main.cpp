// quilsign: the PC-side signing tool.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "common/device_root.h"
#include "common/digest.h"
#include "common/safe_file.h"
#include "common/signature.h"
#include "tools/quilsign/signer.h"

namespace {

// Printed only for a lone --help or -h; main answers these before parse runs, so they never reach
// the command dispatch.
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
    "                                           (exit 0 valid, 1 not valid, and why)\n"
    "  quilsign --help | --version\n"
    "FILE is the path the daemons use; with QUIL_ROOT set it lies under that\n"
    "device root (the companion's name follows from this path).\n"
    "options:\n"
    "  --md4          MD4 instead of MD5\n"
    "  --keyfile      the key is looked up in /dos/pkeys2.e, not the built-in table\n"
    "  --ids A B      the key's two ids (default 1 1)\n";

// Everything parse gathers from the command line. Options may appear in any order after the
// command, and a repeated option overwrites the earlier value. Positional words go to files in
// order, and each command checks how many it needs.
struct Args {
  std::string command;
  std::string key;
  std::string sig;
  std::string out;
  KeyRef ref;
  int digest = DIGEST_MD5;
  std::vector<std::string> files;
};

// Takes a plain base-10 number that fits in 32 bits. Empty text, trailing characters or a larger
// value give false and leave *out untouched, so "12x", "" and "4294967296" are all refused.
bool parse_number(const char* text, uint32_t* out) {
  char* end = nullptr;
  unsigned long v = strtoul(text, &end, 10);
  if (!*text || *end || v > 0xffffffffUL) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

// Fills *a; false with what was wrong in *error.
bool parse(int argc, char** argv, Args* a, std::string* error) {
  // argv[1] is always taken as the command, so a command such as "quilsign --md4 sign" is read as
  // the command "--md4".
  if (argc < 2) {
    *error = "no command given";
    return false;
  }
  a->command = argv[1];
  for (int i = 2; i < argc; ++i) {
    std::string opt = argv[i];
    bool more = i + 1 < argc;
    if (opt == "--md4") {
      a->digest = DIGEST_MD4;
    } else if (opt == "--keyfile") {
      a->ref.source = 1;
    } else if (opt == "--ids") {
      // Both values must follow the option. With argc 5 and --ids at i 3, only one word follows,
      // so i + 2 >= argc and the option is refused.
      if (i + 2 >= argc || !parse_number(argv[i + 1], &a->ref.id_a) ||
          !parse_number(argv[i + 2], &a->ref.id_b)) {
        *error = "--ids takes two numbers";
        return false;
      }
      // Skips the two values so they are not taken as files.
      i += 2;
    } else if (opt == "--key" || opt == "--sig" || opt == "--out") {
      // The value is taken as given, even when it looks like another option: "--key --out" sets
      // the key path to "--out".
      if (!more) {
        *error = opt + " needs a value";
        return false;
      }
      (opt == "--key" ? a->key : opt == "--sig" ? a->sig : a->out) = argv[++i];
    } else if (opt.size() > 1 && opt[0] == '-' && opt[1] == '-') {
      *error = "unknown option " + opt;
      return false;
    } else {
      // Anything not starting with "--" is a file, including a single-dash word such as "-x".
      a->files.push_back(opt);
    }
  }
  return true;
}

// Status 2 marks a usage or operational failure, so it stays apart from verify's 1 for "not
// valid".
int fail(const std::string& message) {
  fprintf(stderr, "quilsign: %s (quilsign --help shows the usage)\n", message.c_str());
  return 2;
}

// Why a file that failed its check is not valid, as far as can be told
// from outside the check.
std::string why_not_valid(const std::string& file, SignedKind kind) {
  // The checks run from the plainest cause to the subtlest, and the first that applies is
  // reported. Each step is reached only if every earlier one passed.
  struct stat st;
  if (dev_stat(file.c_str(), &st) != 0) return "the file is missing";
  // The file is opened only to learn whether safe_open refuses it, then closed at once.
  int fd = safe_open(file.c_str());
  if (fd < 0) return "the file is refused (a link, not a regular file, or unreadable)";
  close(fd);
  char companion[1024];
  if (!signature_companion(file.c_str(), companion, sizeof companion)) return "the path has no companion";
  std::string sig = companion;
  if (dev_stat(companion, &st) != 0) return "its signature " + sig + " is missing";
  // An empty companion counts as no signature file, and so does one larger than SIG_FILE_MAX.
  if (!S_ISREG(st.st_mode) || st.st_size == 0 || static_cast<size_t>(st.st_size) > SIG_FILE_MAX)
    return "its signature " + sig + " is no signature file";
  // Every kind a key of the key file may sign, to tell a key that signs
  // only other kinds from a signature that does not match.
  for (SignedKind other : {SIGNED_PLAYLIST, SIGNED_PROGRAM, SIGNED_PROGRAM_TABLE, SIGNED_IMAGE}) {
    // A pass under another kind means the signature itself is sound and only the kind stops it, so
    // that cause is reported before the generic mismatch.
    if (other != kind && check_file_signature(file.c_str(), other))
      return std::string("it is signed with a key of the key file, which may sign a ") + signed_kind_name(other) +
             " but not a " + signed_kind_name(kind);
  }
  return "the signature in " + sig + " does not match the file, or names a key this build does not hold";
}

// Prints the verdict to stdout. Returns 0 if valid, 1 if not valid (with the reason) and 2 if the
// arguments are wrong.
int cmd_verify(const Args& a) {
  if (a.files.size() != 1) return fail("verify takes one FILE");
  const std::string& file = a.files[0];
  // The daemons' verdict for the kind of file the path names.
  SignedKind kind = signed_kind_of_path(file.c_str());
  if (check_file_signature(file.c_str(), kind)) {
    printf("%s: valid as a %s\n", file.c_str(), signed_kind_name(kind));
    return 0;
  }
  printf("%s: NOT valid as a %s: %s\n", file.c_str(), signed_kind_name(kind), why_not_valid(file, kind).c_str());
  return 1;
}

// Adds a message for a missing --key before signer_load_key is asked to open an empty path.
SignerKey* load(const Args& a, std::string* error) {
  if (a.key.empty()) {
    *error = "--key is missing";
    return nullptr;
  }
  return signer_load_key(a.key, error);
}

// Appends in binary mode and creates the file if needed. The stream's state after the write tells
// whether opening or writing failed.
bool append(const std::string& path, const void* data, size_t n) {
  std::ofstream f(path, std::ios::binary | std::ios::app);
  f.write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
  return static_cast<bool>(f);
}

// error starts empty and is set when there are no files. Each file that signs and gets its
// companion clears it again. The first failure stops the loop with error set, and companions
// already written for earlier files stay in place. The key is freed on both paths.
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

// A --sig file that cannot be read yields an empty vector and is refused like an empty one.
int cmd_wrap(const Args& a) {
  if (a.sig.empty() || a.files.size() != 1) return fail("wrap takes --sig RAW and one FILE");
  std::ifstream in(a.sig, std::ios::binary);
  std::vector<unsigned char> sig((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (sig.empty() || sig.size() > RSA_MAX_LEN) return fail(a.sig + ": not a signature of 1 to 128 bytes");
  std::string error;
  if (!signer_write_companion(a.files[0], a.ref, a.digest, sig, &error)) return fail(error);
  return 0;
}

// The key may be public-only, since only its public half is read. The key is freed before any
// output is written, so a failed write cannot leak it.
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
    // The header lines go in only when the output cannot be opened for reading, which normally
    // means it does not exist yet. Later runs then add just one key line each.
    std::ifstream exists(a.out);
    std::string text;
    if (!exists) text = "# Built-in public keys.\n# key ID_A ID_B BITS MODULUS_HEX EXPONENT_HEX\n";
    text += signer_provision_line(pub, a.ref.id_a, a.ref.id_b) + "\n";
    ok = append(a.out, text.data(), text.size());
  } else {
    // The binary record is appended with no header, so repeated runs build a key file of
    // consecutive records.
    std::vector<unsigned char> rec = signer_key_record(pub, a.ref.id_a, a.ref.id_b);
    ok = append(a.out, rec.data(), rec.size());
  }
  return ok ? 0 : fail("cannot write " + a.out);
}

// The key is loaded only to check it (RSA, 1024 bits, private or public) and is then freed. The
// PEM text is copied byte for byte rather than written out again by OpenSSL, and OUT is
// overwritten.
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

// --help and --version count only as the sole argument. "quilsign --help x" makes "--help" the
// command, which then fails as unknown.
int main(int argc, char** argv) {
  if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
    fputs(USAGE, stdout);
    return 0;
  }
  if (argc == 2 && strcmp(argv[1], "--version") == 0) {
    printf("quilsign %s\n", QUIL_VERSION);
    return 0;
  }
  Args a;
  std::string error;
  if (!parse(argc, argv, &a, &error)) return fail(error);
  if (a.command == "verify") return cmd_verify(a);
  if (a.command == "new-key") {
    if (a.files.size() != 1) return fail("new-key takes OUT.pem");
    return signer_new_key(a.files[0], &error) ? 0 : fail(error);
  }
  if (a.command == "import-key") return cmd_import(a);
  if (a.command == "sign") return cmd_sign(a);
  if (a.command == "wrap") return cmd_wrap(a);
  if (a.command == "key-record") return cmd_public(a, false);
  if (a.command == "provision") return cmd_public(a, true);
  // Reached for any command not matched above, including the case where argv[1] was an option.
  return fail("unknown command " + a.command);
}
