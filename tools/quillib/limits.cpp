/*
 * Keeps a LibraryPlan within the byte limits before it is written. fit_plan copies each acceptable
 * track, tidies and cuts its texts through fit and cut_utf8, and records an old-to-new index map.
 * It then renumbers the playlists through that map. profile_name_problem checks a profile name on
 * its own.
 */
#include "tools/quillib/limits.h"

#include "tools/quillib/text.h"

namespace {

bool fit(std::string* text, size_t max, const char* what, const std::string& path,
         std::vector<std::string>* notes) {
  // Returns true only when it cut; every caller here ignores that.
  if (text->size() <= max) return false;
  *text = cut_utf8(*text, max);
  notes->push_back(path + ": " + what + " cut to " + std::to_string(max) + " bytes");
  return true;
}

}  // namespace

std::string cut_utf8(const std::string& text, size_t max) {
  if (text.size() <= max) return text;
  size_t n = max;
  // Back off continuation bytes (10xxxxxx) so the cut falls between characters.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t')) --n;
  return text.substr(0, n);
}

void fit_plan(LibraryPlan* plan, std::vector<std::string>* notes) {
  // -1 marks a track that is left out. Tracks are copied, so the old vector stays intact until it
  // is replaced.
  std::vector<int> new_index(plan->tracks.size(), -1);
  std::vector<LibTrack> kept;
  for (size_t i = 0; i < plan->tracks.size(); ++i) {
    LibTrack t = plan->tracks[i];
    if (t.path.size() > MAX_PATH_BYTES) {
      notes->push_back(t.path.substr(0, 60) + "...: left out, its path is longer than " +
                       std::to_string(MAX_PATH_BYTES) + " bytes");
      continue;
    }
    if (t.path.find_first_of("\t\r\n") != std::string::npos) {
      notes->push_back(t.path + ": left out, its path holds a tab or a line end");
      continue;
    }
    // Names that differ only in blanks are one name.
    for (std::string* text : {&t.title, &t.artist, &t.album, &t.genre, &t.album_artist}) *text = tidy_text(*text);
    fit(&t.title, MAX_TITLE_BYTES, "title", t.path, notes);
    fit(&t.artist, MAX_ARTIST_BYTES, "artist", t.path, notes);
    fit(&t.album, MAX_ALBUM_BYTES, "album", t.path, notes);
    fit(&t.genre, MAX_GENRE_BYTES, "genre", t.path, notes);
    fit(&t.album_artist, MAX_ARTIST_BYTES, "album artist", t.path, notes);
    // Over-long lengths are clamped to the limit, while an over-large number is reset to 0.
    if (t.length > MAX_LENGTH_SECONDS) t.length = MAX_LENGTH_SECONDS;
    if (t.number > MAX_ALBUM_NUMBER) t.number = 0;
    new_index[i] = static_cast<int>(kept.size());
    kept.push_back(t);
  }
  plan->tracks = kept;
  std::vector<LibPlaylist> playlists;
  for (LibPlaylist& pl : plan->playlists) {
    pl.title = tidy_text(pl.title);
    // The note's label is the start of the already tidied title.
    fit(&pl.title, MAX_DISC_NAME_BYTES, "playlist name", pl.title.substr(0, 40) + "...", notes);
    std::vector<PlaylistEntry> entries;
    for (PlaylistEntry e : pl.entries) {
      // Entries that point out of range or at a dropped track are removed without a note. Only a
      // playlist that ends up empty gets one.
      if (e.track < 0 || static_cast<size_t>(e.track) >= new_index.size() ||
          new_index[static_cast<size_t>(e.track)] < 0)
        continue;
      e.track = new_index[static_cast<size_t>(e.track)];
      if (e.start > MAX_LENGTH_SECONDS) e.start = MAX_LENGTH_SECONDS;
      if (e.end > MAX_LENGTH_SECONDS) e.end = MAX_LENGTH_SECONDS;
      entries.push_back(e);
    }
    // A playlist whose every track was left out would be an empty disc.
    if (entries.empty() && !pl.entries.empty()) {
      notes->push_back("playlist " + pl.title + ": left out, none of its tracks is left");
      continue;
    }
    pl.entries = entries;
    playlists.push_back(pl);
  }
  plan->playlists = playlists;
}

std::string profile_name_problem(const std::string& name) {
  if (name.empty()) return "a profile needs a name";
  if (name.size() > MAX_PROFILE_BYTES)
    return "a profile name has at most " + std::to_string(MAX_PROFILE_BYTES) + " bytes";
  if (name == "." || name == "..") return "a profile cannot be named " + name;
  // '/' and '\\' would split the folder name, and '[', ']' and '=' would read as section or key
  // syntax in Profiles.ini, where ini_line_key splits on '='.
  if (name.find_first_of("/\\[]=\t\r\n") != std::string::npos)
    return "a profile name cannot hold / \\ [ ] = tabs or line ends";
  if (name.front() == ' ' || name.back() == ' ') return "a profile name cannot start or end with a blank";
  return "";
}
