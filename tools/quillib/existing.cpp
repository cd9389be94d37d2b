/*
 * Reads what a drive's data folder already holds back into an ExistingLibrary: tracks.db as one
 * LibTrack per tab-separated line, Profiles.ini split into the lines before the first section plus
 * one part per section, and each profile's disc track lists. Profiles come from both the ini's
 * sections and the folders under Profiles. A profile's disc count is its num_discs when that is 1
 * to 9999; otherwise it is the run of pN.m3u or pN.pbx files counted up from p0. A missing file
 * leaves its part empty, and only a file that exists but cannot be opened makes the read fail.
 */
#include "tools/quillib/existing.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Succeeds for anything stat can see, file or folder alike; the kind is not checked.
bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return out;
}

// Lines are appended to *lines. Cutting at the first '\r' drops a Windows line end that getline
// leaves in place.
bool read_lines(const std::string& path, std::vector<std::string>* lines, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  for (std::string line; std::getline(in, line);) {
    size_t end = line.find_first_of("\r\n");
    if (end != std::string::npos) line.resize(end);
    lines->push_back(line);
  }
  return true;
}

// The paths of a track list: every line that is not a title line, up to
// its first tab.
std::vector<std::string> track_paths(const std::string& m3u) {
  std::vector<std::string> lines, paths;
  std::string ignored;
  // An unreadable track list gives no paths rather than an error, so a disc that was counted still
  // gets an entry, an empty one.
  if (!read_lines(m3u, &lines, &ignored)) return paths;
  for (const std::string& l : lines)
    if (l.empty() || l[0] != '#') paths.push_back(l.substr(0, l.find('\t')));
  return paths;
}

std::string ini_value(const std::vector<std::string>& lines, const std::string& key) {
  for (const std::string& l : lines) {
    // The first matching line wins; "active_profile = Rock" gives "Rock". A line without '=' has
    // the whole trimmed line as its key and yields "".
    if (ini_line_key(l) != key) continue;
    size_t eq = l.find('=');
    return eq == std::string::npos ? "" : trim(l.substr(eq + 1));
  }
  return "";
}

}  // namespace

// Without '=', find gives npos and substr takes the whole line.
std::string ini_line_key(const std::string& line) { return trim(line.substr(0, line.find('='))); }

bool read_existing_library(const std::string& dos_dir, ExistingLibrary* out, std::string* error) {
  const std::string data = dos_dir + "/data/";
  *out = ExistingLibrary();

  if (exists(data + "tracks.db")) {
    std::vector<std::string> lines;
    if (!read_lines(data + "tracks.db", &lines, error)) return false;
    for (const std::string& l : lines) {
      // split_tabs always returns at least one field, so f[0] exists even for an empty line. Field
      // 6 is never read, and atoi gives 0 for a field that is not a number.
      std::vector<std::string> f = split_tabs(l);
      LibTrack t;
      t.path = f[0];
      if (f.size() > 1) t.title = f[1];
      if (f.size() > 2) t.artist = f[2];
      if (f.size() > 3) t.album = f[3];
      if (f.size() > 4) t.genre = f[4];
      if (f.size() > 5) t.length = atoi(f[5].c_str());
      if (f.size() > 7) t.number = atoi(f[7].c_str());
      out->records.push_back(t);
    }
  }

  std::string ini_path = data + "Profiles/Profiles.ini";
  std::set<std::string> profiles;
  if (exists(ini_path)) {
    std::vector<std::string> lines;
    if (!read_lines(ini_path, &lines, error)) return false;
    // Part 0 collects the lines before any section, which is where active_profile is looked up
    // below.
    out->profiles_ini.push_back(IniPart());
    for (const std::string& l : lines) {
      std::string t = trim(l);
      // The size > 2 test means "[]" is no section; its line stays in the current part.
      if (t.size() > 2 && t.front() == '[' && t.back() == ']') {
        out->profiles_ini.push_back({t.substr(1, t.size() - 2), {}});
        profiles.insert(out->profiles_ini.back().name);
        continue;
      }
      out->profiles_ini.back().lines.push_back(l);
    }
    out->active_profile = ini_value(out->profiles_ini[0].lines, "active_profile");
  }
  // Folders of profiles that Profiles.ini does not name still hold discs.
  std::error_code ec;
  // Any error, such as a missing Profiles folder, just ends the loop.
  for (fs::directory_iterator it(data + "Profiles", ec), end; !ec && it != end; it.increment(ec))
    if (it->is_directory()) profiles.insert(it->path().filename().string());

  for (const std::string& p : profiles) {
    std::string prefix = data + "Profiles/" + p + "/p";
    long count = 0;
    for (const IniPart& part : out->profiles_ini)
      if (part.name == p) count = strtol(ini_value(part.lines, "num_discs").c_str(), nullptr, 10);
    // With no usable num_discs, p0.m3u and p1.pbx present and no p2 of either kind gives a count
    // of 2. The first gap ends the count.
    if (count <= 0 || count > 9999) {
      count = 0;
      while (count < 9999 && (exists(prefix + std::to_string(count) + ".m3u") ||
                              exists(prefix + std::to_string(count) + ".pbx")))
        ++count;
    }
    std::vector<std::vector<std::string>>& discs = out->discs[p];
    // A disc that has only a .pbx file reads no .m3u, so its list of paths is empty.
    for (long d = 0; d < count; ++d) discs.push_back(track_paths(prefix + std::to_string(d) + ".m3u"));
  }
  return true;
}
