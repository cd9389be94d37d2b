// Our MD5 and MD4 against OpenSSL's on one buffer, in the same run. The box
// hashes every program and image it runs on a slow ARM core, so our MD5
// should reach at least 0.9 of OpenSSL's speed.
//
// Ours is fed in 1024-byte pieces through digest_update, as the signature
// check feeds it; OpenSSL gets the whole buffer in one call. Each digest is
// timed several times over the same 64 MiB buffer and the best run counts.
// Both results are compared, so a fast wrong digest cannot pass.
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/digest.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t BUFFER = 64u << 20;
constexpr size_t PIECE = 1024;
constexpr int RUNS = 5;

double ours(int id, const std::vector<unsigned char>& buf, unsigned char out[16]) {
  auto t0 = Clock::now();
  DigestState st;
  digest_start(&st, id);
  for (size_t at = 0; at < buf.size(); at += PIECE) digest_update(&st, buf.data() + at, PIECE);
  unsigned len = 0;
  digest_finish(&st, out, &len);
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

double openssl(const EVP_MD* md, const std::vector<unsigned char>& buf, unsigned char out[16]) {
  auto t0 = Clock::now();
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned len = 0;
  if (!ctx || !EVP_DigestInit_ex(ctx, md, nullptr) || !EVP_DigestUpdate(ctx, buf.data(), buf.size()) ||
      !EVP_DigestFinal_ex(ctx, out, &len)) {
    fprintf(stderr, "OpenSSL digest failed\n");
    exit(1);
  }
  EVP_MD_CTX_free(ctx);
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Best of RUNS for each side, interleaved so both see the same machine.
bool compare(const char* name, int id, const EVP_MD* md, const std::vector<unsigned char>& buf,
             double goal) {
  double best_ours = 1e9, best_ssl = 1e9;
  unsigned char a[16], b[16];
  for (int r = 0; r < RUNS; ++r) {
    double t = ours(id, buf, a);
    if (t < best_ours) best_ours = t;
    t = openssl(md, buf, b);
    if (t < best_ssl) best_ssl = t;
  }
  if (memcmp(a, b, sizeof a) != 0) {
    fprintf(stderr, "%s: the digests differ\n", name);
    exit(1);
  }
  double mb = static_cast<double>(buf.size()) / 1e6;
  double ratio = best_ssl / best_ours;
  printf("%s: ours %.0f MB/s, OpenSSL %.0f MB/s, ratio %.2f", name, mb / best_ours, mb / best_ssl, ratio);
  if (goal > 0) printf(" (goal >= %.2f: %s)", goal, ratio >= goal ? "met" : "NOT met");
  printf("\n");
  return goal <= 0 || ratio >= goal;
}

}  // namespace

int main() {
  std::vector<unsigned char> buf(BUFFER);
  uint32_t x = 12345;
  for (unsigned char& c : buf) {
    x = x * 1103515245u + 12345u;
    c = static_cast<unsigned char>(x >> 24);
  }
  printf("%zu MiB buffer, best of %d runs; ours in %zu-byte pieces\n", BUFFER >> 20, RUNS, PIECE);
  compare("MD5", DIGEST_MD5, EVP_md5(), buf, 0.9);
  // MD4 lives in OpenSSL 3's legacy provider.
  OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
  OSSL_PROVIDER* deflt = OSSL_PROVIDER_load(nullptr, "default");
  EVP_MD* md4 = EVP_MD_fetch(nullptr, "MD4", nullptr);
  if (md4) {
    compare("MD4", DIGEST_MD4, md4, buf, 0);
    EVP_MD_free(md4);
  } else {
    printf("MD4: OpenSSL's legacy provider is not available; not compared\n");
  }
  if (legacy) OSSL_PROVIDER_unload(legacy);
  if (deflt) OSSL_PROVIDER_unload(deflt);
  return 0;
}
