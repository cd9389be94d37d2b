/*
 * Reads a tab-separated track list into a LibraryPlan: each track line appends one track, and
 * "!playlist" lines and the last column find or create playlists by title through one map, so a
 * declared playlist and later mentions of it share one entry. The first error stops reading, with
 * the file and line in the message; tracks read before it stay in the plan. When no playlist is
 * named anywhere, playlists_by_album makes one per album.
 */
#include "tools/quillib/track_list.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace {

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string part;
  std::istringstream in(s);
  while (std::getline(in, part, sep)) out.push_back(part);
  // getline drops an empty last field, so "a\t" would give one field; the empty one is added so
  // columns keep their count.
  if (!s.empty() && s.back() == sep) out.emplace_back();
  return out;
}

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

// Returns an index rather than a reference: push_back can move the playlists, so callers index
// again after each call.
int playlist_named(LibraryPlan* plan, std::map<std::string, int>* index, const std::string& title) {
  auto it = index->find(title);
  if (it != index->end()) return it->second;
  LibPlaylist pl;
  pl.title = title;
  plan->playlists.push_back(pl);
  int i = static_cast<int>(plan->playlists.size()) - 1;
  (*index)[title] = i;
  return i;
}

}  // namespace

bool read_track_list(const std::string& path, LibraryPlan* plan, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  std::map<std::string, int> index;
  bool any_playlist_column = false;
  std::string line;
  int line_no = 0;
  while (std::getline(in, line)) {
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Only a '#' in the first column marks a comment; empty or white-only lines are skipped too.
    if (trim(line).empty() || line[0] == '#') continue;
    std::vector<std::string> f = split(line, '\t');
    if (f[0] == "!playlist") {
      if (f.size() < 2 || trim(f[1]).empty()) {
        *error = path + ":" + std::to_string(line_no) + ": a playlist needs a title";
        return false;
      }
      // A title declared twice reuses its playlist and gathers the options of both lines.
      LibPlaylist& pl = plan->playlists[static_cast<size_t>(playlist_named(plan, &index, trim(f[1])))];
      for (size_t i = 2; i < f.size(); ++i) {
        std::string opt = trim(f[i]);
        if (opt == "bookmark") pl.bookmark = true;
        else if (opt == "no_mag_random") pl.mag_random = false;
        else if (opt == "force_random") pl.force_random = true;
        else if (!opt.empty()) {
          *error = path + ":" + std::to_string(line_no) + ": unknown playlist option " + opt;
          return false;
        }
      }
      continue;
    }
    if (f.size() < 7) {
      *error = path + ":" + std::to_string(line_no) + ": expected 7 tab-separated columns";
      return false;
    }
    LibTrack t;
    t.path = trim(f[0]);
    t.title = trim(f[1]);
    t.artist = trim(f[2]);
    t.album = trim(f[3]);
    t.genre = trim(f[4]);
    // atoi gives 0 for text that is no number, so a bad length or number is not an error.
    t.length = atoi(f[5].c_str());
    t.number = atoi(f[6].c_str());
    if (t.path.empty() || t.path[0] != '/') {
      *error = path + ":" + std::to_string(line_no) + ": the path must be a device path (/dos/...)";
      return false;
    }
    // The track's index, taken before the push, is what its playlist entries refer to.
    int track = static_cast<int>(plan->tracks.size());
    plan->tracks.push_back(t);
    if (f.size() > 7 && !trim(f[7]).empty()) {
      any_playlist_column = true;
      for (const std::string& name : split(f[7], ',')) {
        if (trim(name).empty()) continue;
        int p = playlist_named(plan, &index, trim(name));
        plan->playlists[static_cast<size_t>(p)].entries.push_back({track, -1, -1});
      }
    }
  }
  // Album playlists are made only when neither a "!playlist" line nor a filled playlist column
  // appeared.
  if (!any_playlist_column && plan->playlists.empty()) playlists_by_album(plan);
  return true;
}

void playlists_by_album(LibraryPlan* plan) {
  std::vector<BuiltCategory> albums = build_categories(*plan, BUILD_ALBUMS, true);
  for (const BuiltCategory& a : albums) {
    LibPlaylist pl;
    const LibTrack& first = plan->tracks[static_cast<size_t>(a.tracks[0])];
    pl.title = clean_field(album_group(first), "Unknown Artist") + " - " + a.name;
    for (int t : a.tracks) pl.entries.push_back({t, -1, -1});
    plan->playlists.push_back(pl);
  }
}
