#include "tools/quillib/builder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

#include "common/digest.h"
#include "tools/quillib/existing.h"
#include "tools/quillib/limits.h"
#include "tools/quillib/text.h"
#include "tools/quilsign/signer.h"

namespace {

// Names are compared over this many characters without regard to case, as
// the box groups category lines.
constexpr size_t NAME_COMPARE = 511;
// Without an index the box keeps at most this many categories and entries.
constexpr size_t PLAIN_LIMIT = 2000;

struct ViewInfo {
  const char* folder;   // under the profile
  const char* db_file;  // in the data folder
};
const ViewInfo VIEWS[] = {{"Genres", "genre.db"}, {"Artists", "artist.db"}, {"Albums", "album.db"}};

std::string lower(const std::string& s) {
  std::string out = s.substr(0, NAME_COMPARE);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

const std::string& name_of(const LibTrack& t, BuildView view) {
  return view == BUILD_GENRES ? t.genre : view == BUILD_ARTISTS ? t.artist : t.album;
}

bool make_dirs(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '/') continue;
    std::string part = path.substr(0, i);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

struct Writer {
  std::string* error;
  bool ok = true;

  bool file(const std::string& path, const std::string& content) {
    if (!ok) return false;
    size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) make_dirs(path.substr(0, slash));
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << content;
    f.close();
    if (!f) {
      *error = "cannot write " + path;
      ok = false;
    }
    return ok;
  }
};

void put_le32(std::string* out, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>(u >> (8 * i)));
}

std::string track_line(const LibTrack& t) {
  std::string line = clean_field(t.path, "/dev/null");
  line += '\t' + clean_field(t.title, "Unknown Title");
  line += '\t' + clean_field(t.artist, "Unknown Artist");
  line += '\t' + clean_field(t.album, "Unknown Album");
  line += '\t' + clean_field(t.genre, "Unknown Genre");
  line += '\t' + std::to_string(t.length > 0 ? t.length : 0);
  line += "\t0";
  line += '\t' + std::to_string(t.number > 0 ? t.number : 0);
  line += '\n';
  return line;
}

// Where a device path lies under the drive folder; empty when not on the
// drive.
std::string host_path(const std::string& dos_dir, const std::string& device_path) {
  if (device_path.compare(0, 5, "/dos/") != 0) return "";
  return dos_dir + device_path.substr(4);
}

}  // namespace

std::string album_group(const LibTrack& t) {
  if (!t.album_artist.empty()) return t.album_artist;
  return t.compilation ? "Various Artists" : t.artist;
}

std::string clean_field(const std::string& text, const char* fallback) {
  std::string out = text;
  for (char& c : out)
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  // The box splits record lines at runs of tabs: a field must not be empty.
  if (out.find_first_not_of(' ') == std::string::npos) return fallback;
  return out;
}

std::vector<BuiltCategory> build_categories(const LibraryPlan& plan, BuildView view, bool with_tts_folders) {
  std::vector<int> order;
  std::vector<std::string> names(plan.tracks.size()), groups(plan.tracks.size());
  for (size_t i = 0; i < plan.tracks.size(); ++i) {
    const LibTrack& t = plan.tracks[i];
    // Voice prompts are never part of a category.
    if (!with_tts_folders && t.path.find("/tts/") != std::string::npos) continue;
    order.push_back(static_cast<int>(i));
    const char* unnamed = view == BUILD_GENRES ? "Unknown Genre" : view == BUILD_ARTISTS ? "Unknown Artist" : "Unknown Album";
    names[i] = lower(clean_field(name_of(t, view), unnamed));
    // Untagged tracks and tracks tagged with the default name are one
    // category, as the box groups them by the written text.
    // An album is grouped under its album artist, so the tracks of a
    // compilation are one album, not one per artist.
    groups[i] = view == BUILD_ALBUMS ? lower(clean_field(album_group(t), "Unknown Artist")) : names[i];
  }
  // Within a category: album, number in the album, title, file; titles and
  // files in natural order, so untagged "track2" comes before "track10".
  using Key = std::tuple<const std::string*, const std::string*, std::string, int>;
  std::vector<Key> keys(plan.tracks.size());
  for (int i : order) {
    size_t k = static_cast<size_t>(i);
    const LibTrack& t = plan.tracks[k];
    keys[k] = Key(&names[k], &groups[k], lower(t.album), t.number);
  }
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    const Key& x = keys[static_cast<size_t>(a)];
    const Key& y = keys[static_cast<size_t>(b)];
    if (int c = std::get<0>(x)->compare(*std::get<0>(y))) return c < 0;
    if (int c = std::get<1>(x)->compare(*std::get<1>(y))) return c < 0;
    if (int c = std::get<2>(x).compare(std::get<2>(y))) return c < 0;
    if (std::get<3>(x) != std::get<3>(y)) return std::get<3>(x) < std::get<3>(y);
    const LibTrack& ta = plan.tracks[static_cast<size_t>(a)];
    const LibTrack& tb = plan.tracks[static_cast<size_t>(b)];
    if (int c = natural_compare(ta.title, tb.title)) return c < 0;
    if (int c = natural_compare(ta.path, tb.path)) return c < 0;
    return ta.path < tb.path;
  });

  std::vector<BuiltCategory> cats;
  for (size_t k = 0; k < order.size(); ++k) {
    size_t i = static_cast<size_t>(order[k]);
    size_t prev = k ? static_cast<size_t>(order[k - 1]) : 0;
    if (k == 0 || names[i] != names[prev] || groups[i] != groups[prev]) {
      BuiltCategory c;
      const LibTrack& t = plan.tracks[i];
      c.name = view == BUILD_GENRES ? clean_field(t.genre, "Unknown Genre")
               : view == BUILD_ARTISTS ? clean_field(t.artist, "Unknown Artist")
                                       : clean_field(t.album, "Unknown Album");
      cats.push_back(c);
    }
    cats.back().tracks.push_back(static_cast<int>(i));
  }
  return cats;
}

namespace {

// The library as it will be written: the tracks of the new plan first, then
// the tracks that other profiles' playlists still use; the plan's playlists
// point into it, and every other profile's discs as record numbers.
struct MergedLibrary {
  LibraryPlan lib;
  std::map<std::string, std::vector<std::vector<int32_t>>> other_discs;
  size_t kept_for_others = 0;
};

MergedLibrary merge_with(const LibraryPlan& plan, const ExistingLibrary& ex) {
  MergedLibrary m;
  m.lib.profile = plan.profile;
  std::map<std::string, int> index;  // path -> track of m.lib
  std::vector<int> plan_to_lib(plan.tracks.size());
  for (size_t i = 0; i < plan.tracks.size(); ++i) {
    auto got = index.emplace(plan.tracks[i].path, static_cast<int>(m.lib.tracks.size()));
    if (got.second) m.lib.tracks.push_back(plan.tracks[i]);
    plan_to_lib[i] = got.first->second;
  }
  // A drive with other profiles keeps every record except those that only
  // the rebuilt profile's old playlists used; a drive with just this
  // profile gets exactly the plan.
  std::set<std::string> used_by_others, used_by_old_self;
  bool others = false;
  for (const auto& prof : ex.discs) {
    std::set<std::string>& into = prof.first == plan.profile ? used_by_old_self : used_by_others;
    for (const auto& disc : prof.second) into.insert(disc.begin(), disc.end());
    others = others || (prof.first != plan.profile && !prof.second.empty());
  }
  for (const LibTrack& rec : ex.records) {
    if (!others) break;
    if (used_by_old_self.count(rec.path) && !used_by_others.count(rec.path)) continue;
    if (index.emplace(rec.path, static_cast<int>(m.lib.tracks.size())).second) {
      m.lib.tracks.push_back(rec);
      ++m.kept_for_others;
    }
  }
  m.lib.playlists = plan.playlists;
  for (LibPlaylist& pl : m.lib.playlists)
    for (PlaylistEntry& e : pl.entries)
      if (e.track >= 0 && static_cast<size_t>(e.track) < plan_to_lib.size())
        e.track = plan_to_lib[static_cast<size_t>(e.track)];
  for (const auto& prof : ex.discs) {
    if (prof.first == plan.profile) continue;
    std::vector<std::vector<int32_t>>& discs = m.other_discs[prof.first];
    for (const auto& disc : prof.second) {
      discs.emplace_back();
      for (const std::string& path : disc) {
        auto it = index.find(path);
        discs.back().push_back(it == index.end() ? 0 : it->second + 1);
      }
    }
  }
  return m;
}

// Profiles.ini with every other profile's section as it was, the built
// profile's section updated (keys the builder does not set are kept), and
// the active profile.
std::string merged_profiles_ini(const ExistingLibrary& ex, const std::string& profile, size_t discs,
                                const std::string& active) {
  std::string own = "num_discs=" + std::to_string(discs) + "\ncheck_mag_random=on\ncheck_force_random=on\n";
  std::string ini = "active_profile=" + active + "\n";
  if (ex.profiles_ini.empty()) return ini + "\n[" + profile + "]\n" + own;
  for (const std::string& l : ex.profiles_ini[0].lines)
    if (ini_line_key(l) != "active_profile") ini += l + "\n";
  bool wrote_own = false;
  for (size_t i = 1; i < ex.profiles_ini.size(); ++i) {
    const IniPart& part = ex.profiles_ini[i];
    ini += "[" + part.name + "]\n";
    if (part.name != profile) {
      for (const std::string& l : part.lines) ini += l + "\n";
      continue;
    }
    for (const std::string& l : part.lines) {
      std::string key = ini_line_key(l);
      if (!key.empty() && key != "num_discs" && key != "check_mag_random" && key != "check_force_random")
        ini += l + "\n";
    }
    ini += own + "\n";
    wrote_own = true;
  }
  if (!wrote_own) {
    if (ini.size() < 2 || ini.compare(ini.size() - 2, 2, "\n\n") != 0) ini += "\n";
    ini += "[" + profile + "]\n" + own;
  }
  return ini;
}

bool file_exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Removes the files of discs numbered `count` and above from a profile's
// folder (they belonged to playlists the new build no longer has).
void remove_discs_from(const std::string& prof, size_t count) {
  std::error_code ec;
  std::vector<std::string> doomed;
  for (std::filesystem::directory_iterator it(prof, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    size_t dot = name.find('.');
    if (name.size() < 3 || name[0] != 'p' || dot == std::string::npos || dot < 2) continue;
    std::string digits = name.substr(1, dot - 1), ext = name.substr(dot);
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 6) continue;
    if (ext != ".m3u" && ext != ".pbx" && ext != ".idx" && ext != ".bmk" && ext != ".sig") continue;
    if (std::stoul(digits) >= count) doomed.push_back(it->path().string());
  }
  for (const std::string& f : doomed) unlink(f.c_str());
}

void print_notes(const std::vector<std::string>& notes) {
  const size_t shown = 10;
  for (size_t i = 0; i < notes.size() && i < shown; ++i) fprintf(stderr, "quillib: %s\n", notes[i].c_str());
  if (notes.size() > shown) fprintf(stderr, "quillib: ... and %zu more like these\n", notes.size() - shown);
}

}  // namespace

bool build_library(const LibraryPlan& input, const std::string& dos_dir, const BuildOptions& options,
                   std::string* error, BuildSummary* summary) {
  std::string problem = profile_name_problem(input.profile);
  if (!problem.empty()) {
    *error = problem + ": '" + input.profile + "'";
    return false;
  }
  LibraryPlan fitted = input;
  std::vector<std::string> notes;
  fit_plan(&fitted, &notes);
  if (!options.quiet) print_notes(notes);
  ExistingLibrary ex;
  if (!read_existing_library(dos_dir, &ex, error)) return false;
  MergedLibrary merged = merge_with(fitted, ex);
  const LibraryPlan& plan = merged.lib;

  const std::string data = dos_dir + "/data/";
  const std::string prof = data + "Profiles/" + plan.profile + "/";
  std::string active = ex.active_profile;
  if (active.empty() || options.activate) active = plan.profile;
  Writer w{error};
  size_t n = plan.tracks.size();

  // Track database and its line offsets.
  std::string db, idx;
  put_le32(&idx, static_cast<int32_t>(n));
  std::vector<std::string> lines(n);
  for (size_t i = 0; i < n; ++i) {
    lines[i] = track_line(plan.tracks[i]);
    put_le32(&idx, static_cast<int32_t>(db.size()));
    db += lines[i];
  }
  w.file(data + "tracks.db", db);
  if (options.write_index)
    w.file(data + "tracks.idx", idx);
  else
    unlink((data + "tracks.idx").c_str());

  // Every profile's discs as record numbers: the built one's and the others'.
  std::map<std::string, std::vector<std::vector<int32_t>>> discs = merged.other_discs;
  std::vector<std::vector<int32_t>>& own = discs[plan.profile];
  for (const LibPlaylist& pl : plan.playlists) {
    own.emplace_back();
    for (const PlaylistEntry& e : pl.entries)
      if (e.track >= 0 && static_cast<size_t>(e.track) < n) own.back().push_back(e.track + 1);
  }

  // Positions of every track: its first place among the active profile's
  // playlists, then each view.
  std::vector<int32_t> pos(n * 8, 0);
  auto active_discs = discs.find(active);
  if (active_discs != discs.end()) {
    for (size_t p = 0; p < active_discs->second.size(); ++p) {
      const std::vector<int32_t>& ids = active_discs->second[p];
      for (size_t k = 0; k < ids.size(); ++k) {
        if (ids[k] < 1) continue;
        size_t t = static_cast<size_t>(ids[k] - 1);
        if (pos[t * 8] == 0) {
          pos[t * 8] = static_cast<int32_t>(p + 1);
          pos[t * 8 + 1] = static_cast<int32_t>(k + 1);
        }
      }
    }
  }

  // The category indexes go to every profile that has playlists or a
  // section: the categories span the whole track database.
  std::vector<std::string> index_profiles;
  for (const auto& d : discs) {
    bool named = false;
    for (const IniPart& part : ex.profiles_ini) named = named || part.name == d.first;
    if (d.first == plan.profile || named || !d.second.empty()) index_profiles.push_back(d.first);
  }

  for (int v = BUILD_GENRES; v <= BUILD_ALBUMS; ++v) {
    std::vector<BuiltCategory> cats = build_categories(plan, static_cast<BuildView>(v));
    std::string plain, counts, alpha_bytes;
    std::vector<std::string> recs(cats.size());
    int32_t alpha[26];
    std::fill(alpha, alpha + 26, -1);
    put_le32(&counts, static_cast<int32_t>(cats.size()));
    size_t biggest = 0;
    for (size_t c = 0; c < cats.size(); ++c) {
      put_le32(&counts, static_cast<int32_t>(cats[c].tracks.size()));
      biggest = std::max(biggest, cats[c].tracks.size());
      char first = lower(cats[c].name)[0];
      if (first >= 'a' && first <= 'z' && alpha[first - 'a'] < 0)
        alpha[first - 'a'] = static_cast<int32_t>(c + 1);
      for (size_t e = 0; e < cats[c].tracks.size(); ++e) {
        size_t t = static_cast<size_t>(cats[c].tracks[e]);
        // Without an index the box groups album lines by their artist
        // column: an album's lines carry the artist it is grouped under.
        const LibTrack& tr = plan.tracks[t];
        if (v == BUILD_ALBUMS && album_group(tr) != tr.artist) {
          LibTrack as_grouped = tr;
          as_grouped.artist = album_group(tr);
          plain += track_line(as_grouped);
        } else {
          plain += lines[t];
        }
        put_le32(&recs[c], static_cast<int32_t>(t + 1));
        pos[t * 8 + 2 + 2 * static_cast<size_t>(v)] = static_cast<int32_t>(c + 1);
        pos[t * 8 + 3 + 2 * static_cast<size_t>(v)] = static_cast<int32_t>(e + 1);
      }
    }
    for (int32_t x : alpha) put_le32(&alpha_bytes, x);
    w.file(data + VIEWS[v].db_file, plain);
    if (options.write_index) {
      for (const std::string& p : index_profiles) {
        std::string folder = data + "Profiles/" + p + "/" + VIEWS[v].folder + "/";
        for (size_t c = 0; c < cats.size(); ++c) w.file(folder + std::to_string(c + 1) + ".idx", recs[c]);
        w.file(folder + "num_tracks.db", counts);
        w.file(folder + "alpha.db", alpha_bytes);
      }
    }
    if (!options.write_index && !options.quiet &&
        (cats.size() > PLAIN_LIMIT || biggest > PLAIN_LIMIT))
      fprintf(stderr,
              "quillib: %s: %zu categories, largest %zu entries; without an index the box shows "
              "at most %zu of each\n",
              VIEWS[v].db_file, cats.size(), biggest, PLAIN_LIMIT);
  }
  std::string dat;
  for (int32_t x : pos) put_le32(&dat, x);
  w.file(data + "tracks.dat", dat);

  // The other profiles keep their track lists; their record numbers follow
  // the new database.
  for (const auto& d : merged.other_discs) {
    for (size_t p = 0; p < d.second.size(); ++p) {
      std::string ids;
      for (int32_t id : d.second[p]) put_le32(&ids, id);
      w.file(data + "Profiles/" + d.first + "/p" + std::to_string(p) + ".idx", ids);
    }
  }

  // The built profile: its settings, playlists and track counts.
  w.file(data + "Profiles/Profiles.ini", merged_profiles_ini(ex, plan.profile, plan.playlists.size(), active));
  remove_discs_from(prof, plan.playlists.size());
  std::string counts;
  std::vector<std::string> lists;
  for (size_t p = 0; p < plan.playlists.size(); ++p) {
    const LibPlaylist& pl = plan.playlists[p];
    std::string m3u;
    for (const PlaylistEntry& e : pl.entries) {
      size_t t = static_cast<size_t>(e.track);
      if (t >= n) continue;
      const LibTrack& tr = plan.tracks[t];
      m3u += "#" + clean_field(tr.title, "Unknown Title") + "\n";
      m3u += clean_field(tr.path, "/dev/null");
      if (e.start >= 0) m3u += "\t" + std::to_string(e.start) + "\t" + std::to_string(e.end > 0 ? e.end : 0);
      m3u += "\n";
    }
    std::string ids;
    for (int32_t id : own[p]) put_le32(&ids, id);
    int32_t count = static_cast<int32_t>(own[p].size());
    put_le32(&counts, count);
    std::string base = prof + "p" + std::to_string(p);
    std::string pbx = "playlist_title=" + clean_field(pl.title, "") + "\n";
    pbx += "num_tracks=" + std::to_string(count) + "\n";
    if (pl.bookmark) pbx += "bookmark=on\n";
    if (!pl.mag_random) pbx += "mag_random=off\n";
    if (pl.force_random) pbx += "force_random=on\n";
    // A bookmark names a track and second of the list it was saved from.
    if (file_exists(base + ".bmk") && read_whole(base + ".m3u") != m3u) unlink((base + ".bmk").c_str());
    w.file(base + ".m3u", m3u);
    w.file(base + ".pbx", pbx);
    w.file(base + ".idx", ids);
    // An empty track list needs no signature (the box does not check one).
    if (m3u.empty())
      unlink((base + ".sig").c_str());
    else
      lists.push_back(base + ".m3u");
  }
  w.file(prof + "num_tracks.db", counts);
  if (!w.ok) return false;

  size_t made = 0, kept = 0;
  if (options.make_files) {
    for (const LibTrack& t : fitted.tracks) {
      std::string host = host_path(dos_dir, t.path);
      if (host.empty()) continue;
      // Never over a file that is there: it may be the user's music.
      if (file_exists(host)) {
        ++kept;
        continue;
      }
      // The simulation player plays a file for the seconds of its "length=" line.
      if (!w.file(host, "placeholder: " + t.title + "\nlength=" + std::to_string(t.length) + "\n"))
        return false;
      ++made;
    }
  }
  if (!options.key_path.empty() && !sign_files(lists, options.key_path, error, options.key_ref)) return false;
  if (summary) {
    summary->db_tracks = n;
    summary->kept_for_others = merged.kept_for_others;
    summary->active_profile = active;
    summary->files_made = made;
    summary->files_kept = kept;
    summary->profiles.clear();
    for (const auto& d : discs) summary->profiles.push_back(d.first);
  }
  return true;
}

namespace {

// The signer names the files it signs by device paths under QUIL_ROOT; the
// builder's are host paths, so no root applies while it signs them.
class NoDeviceRoot {
 public:
  NoDeviceRoot() {
    const char* r = getenv("QUIL_ROOT");
    if (r) {
      had_ = true;
      saved_ = r;
      unsetenv("QUIL_ROOT");
    }
  }
  ~NoDeviceRoot() {
    if (had_) setenv("QUIL_ROOT", saved_.c_str(), 1);
  }
  NoDeviceRoot(const NoDeviceRoot&) = delete;
  NoDeviceRoot& operator=(const NoDeviceRoot&) = delete;

 private:
  bool had_ = false;
  std::string saved_;
};

}  // namespace

bool sign_files(const std::vector<std::string>& host_paths, const std::string& key_path,
                std::string* error, const KeyRef& ref) {
  NoDeviceRoot host_paths_only;
  SignerKey* key = signer_load_key(key_path, error);
  if (!key) return false;
  bool ok = true;
  for (const std::string& p : host_paths) {
    std::vector<unsigned char> sig;
    if (!signer_sign_file(key, p, DIGEST_MD5, &sig, error) ||
        !signer_write_companion(p, ref, DIGEST_MD5, sig, error)) {
      ok = false;
      break;
    }
  }
  signer_free_key(key);
  return ok;
}

std::string default_key_path() {
  const char* local = "keys/dev-signing-key.pem";
  if (access(local, R_OK) == 0) return local;
  return std::string(QUIL_SOURCE_DIR) + "/" + local;
}
