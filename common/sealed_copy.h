// Sealed copies: a file of the drive copied once into memory that nobody can
// change afterwards, so that what was checked is what runs or is read.
//
// A descriptor of a drive file follows its inode, and the inode's content can
// be rewritten in place after a check. A copy is made instead: an in-memory
// file (memfd) that is sealed against writes, growth and shrinking once it
// holds the bytes. Where the kernel has no memfd (or refuses to execute one),
// the copy is a file in a fresh folder that only this process's user can
// write, opened again read-only and unlinked at once.
#pragma once

#include <cstdint>

// Copies the whole file open at `src` (from offset 0, at most `max_size`
// bytes) into a sealed copy. The copy's descriptor (close-on-exec, offset 0),
// or -1 with errno set (EFBIG for a file above `max_size`). `name` names the
// copy in /proc listings.
int make_sealed_copy(int src, int64_t max_size, const char* name);

// True when the copy at `fd` can no longer change: a memfd with its write,
// grow and shrink seals, or a private copy that has no name left.
bool copy_is_sealed(int fd);
