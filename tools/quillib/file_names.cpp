/*
 * Derives a track's number and title from its file name, and its album and artist from the two
 * folders above it. leading_number sorts how a stem begins. folder_numbers_its_files decides for a
 * whole folder whether plain "number blank title" stems are numbered. names_from_path combines
 * both to fill a LibTrack.
 */
#include "tools/quillib/file_names.h"

#include <filesystem>

#include "tools/quillib/text.h"

namespace fs = std::filesystem;

namespace {

// Track numbers have at most this many digits; longer ones are titles
// ("1984", "20000 Leagues").
constexpr size_t MAX_DIGITS = 3;

bool digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

LeadingNumber leading_number(const std::string& stem, int* number, std::string* rest) {
  size_t d = 0;
  while (d < stem.size() && digit(stem[d])) ++d;
  // An all-digit stem such as "1984" leaves no title, and four digits exceed MAX_DIGITS, so both
  // give none.
  if (d == 0 || d > MAX_DIGITS || d == stem.size()) return LeadingNumber::none;
  size_t at = d;
  while (at < stem.size() && stem[at] == ' ') ++at;
  bool separated = false;
  if (at < stem.size() && (stem[at] == '-' || stem[at] == '.' || stem[at] == '_')) {
    separated = true;
    ++at;
    while (at < stem.size() && (stem[at] == ' ' || stem[at] == '_')) ++at;
  }
  // "12 Song" has d=2 and at=3, so it is spaced. "99Luftballons" has at == d and no separator.
  if (!separated && at == d) return LeadingNumber::none;  // "99Luftballons"
  std::string title = tidy_text(stem.substr(at));
  // "01 - " leaves an empty title and counts as none.
  if (title.empty()) return LeadingNumber::none;
  *number = std::stoi(stem.substr(0, d));
  *rest = title;
  return separated ? LeadingNumber::separated : LeadingNumber::spaced;
}

bool folder_numbers_its_files(const std::vector<std::string>& stems) {
  if (stems.size() < 2) return false;
  int number = 0;
  std::string rest;
  for (const std::string& s : stems)
    if (leading_number(s, &number, &rest) == LeadingNumber::none) return false;
  return true;
}

void names_from_path(const std::string& relative_path, bool numbered_folder, LibTrack* t) {
  fs::path p(relative_path);
  std::string stem = p.stem().string();
  int number = 0;
  std::string rest;
  LeadingNumber kind = leading_number(stem, &number, &rest);
  // "01 Intro" is spaced with a leading zero and gives number 1, title "Intro". "99 Luftballons"
  // outside a numbered folder keeps "99 Luftballons" as its title.
  bool leading_zero = stem.size() > 1 && stem[0] == '0' && digit(stem[1]);
  if (kind == LeadingNumber::separated || (kind == LeadingNumber::spaced && (leading_zero || numbered_folder))) {
    t->number = number;
    t->title = rest;
  } else {
    t->title = tidy_text(stem);
  }
  fs::path album = p.parent_path();
  // "Artist/Album/01 - X.mp3" gives album "Album" and artist "Artist". A file one folder deep gets
  // only an album, and a top-level file gets neither.
  if (!album.empty()) t->album = tidy_text(album.filename().string());
  if (!album.parent_path().empty()) t->artist = tidy_text(album.parent_path().filename().string());
}
