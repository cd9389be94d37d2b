// The links of a chained Ogg file: streams written one after the other
// (a recording of a radio stream, files joined with cat), each beginning
// with its own header pages. libsndfile reads only the first, so the
// decoder opens each link as a file of its own.
#pragma once

#include <sys/types.h>
#include <vector>

struct ByteRange {
  off_t start;
  off_t end;
};

// The byte ranges of the links of the Ogg file `fd` of `size` bytes, in
// order; one range over the whole file when it is not chained (or not
// Ogg). Pages are walked by their headers; from a page that is not whole
// or not a page on, the rest of the file belongs to the last link.
std::vector<ByteRange> ogg_links(int fd, off_t size);
