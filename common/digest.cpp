// Digest selection by id. The 96-byte DigestState holds the id (a 32-bit
// integer in the machine's byte order) and then the state of the chosen
// algorithm; the state is copied into a properly typed local for each call
// and copied back, so the byte array never has to be read through a cast.
#include "common/digest.h"

#include <cstring>

#include "common/digest_algos.h"
#include "common/wipe.h"

namespace {

constexpr size_t ID_SIZE = 4;
static_assert(ID_SIZE + DIGEST_ALGO_STATE_MAX == sizeof(DigestState), "id + state fill 96 bytes");

int32_t state_id(const DigestState* st) {
  int32_t id;
  std::memcpy(&id, st->bytes, sizeof id);
  return id;
}

template <typename Ctx>
void load(const DigestState* st, Ctx* c) {
  std::memcpy(c, st->bytes + ID_SIZE, sizeof *c);
}

template <typename Ctx>
void save(DigestState* st, const Ctx* c) {
  std::memcpy(st->bytes + ID_SIZE, c, sizeof *c);
}

// Runs one step on the typed state of the algorithm and stores it back.
template <typename Ctx, typename Step>
void with_ctx(DigestState* st, Step step) {
  Ctx c;
  load(st, &c);
  step(&c);
  save(st, &c);
  secure_wipe(&c, sizeof c);
}

}  // namespace

int digest_start(DigestState* st, int id) {
  if (id < DIGEST_MD2 || id > DIGEST_MD5) return RE_DIGEST_ALGORITHM;
  std::memset(st->bytes, 0, sizeof st->bytes);
  int32_t id32 = id;
  std::memcpy(st->bytes, &id32, sizeof id32);
  switch (id) {
    case DIGEST_MD2: with_ctx<Md2Ctx>(st, [](Md2Ctx* c) { md2_init(c); }); break;
    case DIGEST_SHS: with_ctx<ShsCtx>(st, [](ShsCtx* c) { shs_init(c); }); break;
    case DIGEST_MD4: with_ctx<Md4Ctx>(st, [](Md4Ctx* c) { md4_init(c); }); break;
    default: with_ctx<Md5Ctx>(st, [](Md5Ctx* c) { md5_init(c); }); break;
  }
  return DIGEST_OK;
}

int digest_update(DigestState* st, const unsigned char* data, size_t len) {
  switch (state_id(st)) {
    case DIGEST_MD2: with_ctx<Md2Ctx>(st, [&](Md2Ctx* c) { md2_update(c, data, len); }); break;
    case DIGEST_SHS: with_ctx<ShsCtx>(st, [&](ShsCtx* c) { shs_update(c, data, len); }); break;
    case DIGEST_MD4: with_ctx<Md4Ctx>(st, [&](Md4Ctx* c) { md4_update(c, data, len); }); break;
    case DIGEST_MD5: with_ctx<Md5Ctx>(st, [&](Md5Ctx* c) { md5_update(c, data, len); }); break;
    default: return RE_DIGEST_ALGORITHM;  // not started, or already finished
  }
  return DIGEST_OK;
}

int digest_finish(DigestState* st, unsigned char* out, unsigned* len) {
  int result = DIGEST_OK;
  switch (state_id(st)) {
    case DIGEST_MD2: with_ctx<Md2Ctx>(st, [&](Md2Ctx* c) { md2_final(c, out); }); *len = 16; break;
    case DIGEST_SHS: with_ctx<ShsCtx>(st, [&](ShsCtx* c) { shs_final(c, out); }); *len = 20; break;
    case DIGEST_MD4: with_ctx<Md4Ctx>(st, [&](Md4Ctx* c) { md4_final(c, out); }); *len = 16; break;
    case DIGEST_MD5: with_ctx<Md5Ctx>(st, [&](Md5Ctx* c) { md5_final(c, out); }); *len = 16; break;
    default: *len = 0; result = RE_DIGEST_ALGORITHM; break;
  }
  std::memset(st->bytes, 0, sizeof st->bytes);
  return result;
}
