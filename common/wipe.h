// Overwrites memory with zeros in a way the compiler may not drop, for work
// areas that held key material, digests or decrypted blocks and are about to
// go out of scope.
#pragma once

#include <cstddef>

inline void secure_wipe(void* p, size_t n) {
  volatile unsigned char* b = static_cast<volatile unsigned char*>(p);
  while (n--) *b++ = 0;
}
