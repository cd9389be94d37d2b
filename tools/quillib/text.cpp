/*
 * Normalises names for the library: tidy_text folds white space, natural_compare orders numbered
 * names by value and without case, and count_of builds counted nouns for messages. The helpers
 * test ASCII only, so bytes of other encodings are neither white space nor case-folded.
 */
#include "tools/quillib/text.h"

namespace {

bool white(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
bool digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string tidy_text(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  bool gap = false;
  for (char c : text) {
    if (white(c)) {
      // A blank is owed only after some text, so leading white space drops out, and a trailing run
      // never gets its blank because no character follows it.
      gap = !out.empty();
      continue;
    }
    if (gap) out += ' ';
    gap = false;
    out += c;
  }
  return out;
}

int natural_compare(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  int zeros = 0;  // "1" before "01", when nothing else tells them apart
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      // Two numbers: by value (leading zeros aside), then the shorter first.
      size_t si = i, sj = j;
      while (si < a.size() && a[si] == '0') ++si;
      while (sj < b.size() && b[sj] == '0') ++sj;
      size_t ei = si, ej = sj;
      while (ei < a.size() && digit(a[ei])) ++ei;
      while (ej < b.size() && digit(b[ej])) ++ej;
      if (ei - si != ej - sj) return ei - si < ej - sj ? -1 : 1;
      if (int c = a.compare(si, ei - si, b, sj, ej - sj)) return c;
      // Equal values: the run with fewer leading zeros wins the tie, but only if nothing later
      // decides, e.g. "a1" against "a01" gives -1.
      if (!zeros && ei - i != ej - j) zeros = ei - i < ej - j ? -1 : 1;
      i = ei;
      j = ej;
      continue;
    }
    char x = lower(a[i]), y = lower(b[j]);
    // Compared unsigned, so bytes above 127 sort after ASCII.
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return zeros;
}

std::string count_of(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}
