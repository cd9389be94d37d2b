#include "tools/quillib/builder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

#include "common/digest.h"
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
// The second grouping column: albums of different artists are different.
const std::string& group_of(const LibTrack& t, BuildView view) {
  return view == BUILD_ALBUMS ? t.artist : name_of(t, view);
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

std::string clean_field(const std::string& text, const char* fallback) {
  std::string out = text;
  for (char& c : out)
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  // The box splits record lines at runs of tabs: a field must not be empty.
  if (out.find_first_not_of(' ') == std::string::npos) return fallback;
  return out;
}

std::vector<BuiltCategory> build_categories(const LibraryPlan& plan, BuildView view) {
  std::vector<int> order;
  std::vector<std::string> names(plan.tracks.size()), groups(plan.tracks.size());
  for (size_t i = 0; i < plan.tracks.size(); ++i) {
    const LibTrack& t = plan.tracks[i];
    // Voice prompts are never part of a category.
    if (t.path.find("/tts/") != std::string::npos) continue;
    order.push_back(static_cast<int>(i));
    names[i] = lower(clean_field(name_of(t, view), view == BUILD_GENRES    ? "Unknown Genre"
                                                   : view == BUILD_ARTISTS ? "Unknown Artist"
                                                                           : "Unknown Album"));
    groups[i] = lower(clean_field(group_of(t, view), "Unknown Artist"));
  }
  // Within a category: album, number in the album, title, file.
  using Key = std::tuple<const std::string*, const std::string*, std::string, int, std::string,
                         const std::string*>;
  std::vector<Key> keys(plan.tracks.size());
  for (int i : order) {
    size_t k = static_cast<size_t>(i);
    const LibTrack& t = plan.tracks[k];
    keys[k] = Key(&names[k], &groups[k], lower(t.album), t.number, lower(t.title), &t.path);
  }
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    const Key& x = keys[static_cast<size_t>(a)];
    const Key& y = keys[static_cast<size_t>(b)];
    if (int c = std::get<0>(x)->compare(*std::get<0>(y))) return c < 0;
    if (int c = std::get<1>(x)->compare(*std::get<1>(y))) return c < 0;
    if (int c = std::get<2>(x).compare(std::get<2>(y))) return c < 0;
    if (std::get<3>(x) != std::get<3>(y)) return std::get<3>(x) < std::get<3>(y);
    if (int c = std::get<4>(x).compare(std::get<4>(y))) return c < 0;
    return *std::get<5>(x) < *std::get<5>(y);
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

bool build_library(const LibraryPlan& plan, const std::string& dos_dir, const BuildOptions& options,
                   std::string* error) {
  const std::string data = dos_dir + "/data/";
  const std::string prof = data + "Profiles/" + plan.profile + "/";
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

  // Positions of every track: first playlist place, then each view.
  std::vector<int32_t> pos(n * 8, 0);
  for (size_t p = 0; p < plan.playlists.size(); ++p) {
    const auto& entries = plan.playlists[p].entries;
    for (size_t k = 0; k < entries.size(); ++k) {
      size_t t = static_cast<size_t>(entries[k].track);
      if (t < n && pos[t * 8] == 0) {
        pos[t * 8] = static_cast<int32_t>(p + 1);
        pos[t * 8 + 1] = static_cast<int32_t>(k + 1);
      }
    }
  }

  for (int v = BUILD_GENRES; v <= BUILD_ALBUMS; ++v) {
    std::vector<BuiltCategory> cats = build_categories(plan, static_cast<BuildView>(v));
    std::string plain, counts;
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
      std::string recs;
      for (size_t e = 0; e < cats[c].tracks.size(); ++e) {
        size_t t = static_cast<size_t>(cats[c].tracks[e]);
        plain += lines[t];
        put_le32(&recs, static_cast<int32_t>(t + 1));
        pos[t * 8 + 2 + 2 * static_cast<size_t>(v)] = static_cast<int32_t>(c + 1);
        pos[t * 8 + 3 + 2 * static_cast<size_t>(v)] = static_cast<int32_t>(e + 1);
      }
      if (options.write_index)
        w.file(prof + VIEWS[v].folder + "/" + std::to_string(c + 1) + ".idx", recs);
    }
    w.file(data + VIEWS[v].db_file, plain);
    if (options.write_index) {
      std::string a;
      for (int32_t x : alpha) put_le32(&a, x);
      w.file(prof + VIEWS[v].folder + "/num_tracks.db", counts);
      w.file(prof + VIEWS[v].folder + "/alpha.db", a);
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

  // The profile: its settings, playlists and track counts.
  std::string ini = "active_profile=" + plan.profile + "\n\n[" + plan.profile + "]\n";
  ini += "num_discs=" + std::to_string(plan.playlists.size()) + "\n";
  ini += "check_mag_random=on\ncheck_force_random=on\n";
  w.file(data + "Profiles/Profiles.ini", ini);
  std::string counts;
  std::vector<std::string> lists;
  for (size_t p = 0; p < plan.playlists.size(); ++p) {
    const LibPlaylist& pl = plan.playlists[p];
    std::string m3u, ids;
    for (const PlaylistEntry& e : pl.entries) {
      size_t t = static_cast<size_t>(e.track);
      if (t >= n) continue;
      const LibTrack& tr = plan.tracks[t];
      m3u += "#" + clean_field(tr.title, "Unknown Title") + "\n";
      m3u += clean_field(tr.path, "/dev/null");
      if (e.start >= 0) m3u += "\t" + std::to_string(e.start) + "\t" + std::to_string(e.end > 0 ? e.end : 0);
      m3u += "\n";
      put_le32(&ids, static_cast<int32_t>(t + 1));
    }
    int32_t count = static_cast<int32_t>(ids.size() / 4);
    put_le32(&counts, count);
    std::string base = prof + "p" + std::to_string(p);
    std::string pbx = "playlist_title=" + clean_field(pl.title, "") + "\n";
    pbx += "num_tracks=" + std::to_string(count) + "\n";
    if (pl.bookmark) pbx += "bookmark=on\n";
    if (!pl.mag_random) pbx += "mag_random=off\n";
    if (pl.force_random) pbx += "force_random=on\n";
    w.file(base + ".m3u", m3u);
    w.file(base + ".pbx", pbx);
    w.file(base + ".idx", ids);
    lists.push_back(base + ".m3u");
  }
  w.file(prof + "num_tracks.db", counts);
  if (!w.ok) return false;

  if (options.make_files) {
    for (const LibTrack& t : plan.tracks) {
      std::string host = host_path(dos_dir, t.path);
      if (host.empty()) continue;
      // The simulation player plays a file for the seconds of its "length=" line.
      if (!w.file(host, "placeholder: " + t.title + "\nlength=" + std::to_string(t.length) + "\n"))
        return false;
    }
  }
  if (!options.key_path.empty() && !sign_files(lists, options.key_path, error)) return false;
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
                std::string* error) {
  NoDeviceRoot host_paths_only;
  SignerKey* key = signer_load_key(key_path, error);
  if (!key) return false;
  bool ok = true;
  for (const std::string& p : host_paths) {
    std::vector<unsigned char> sig;
    if (!signer_sign_file(key, p, DIGEST_MD5, &sig, error) ||
        !signer_write_companion(p, KeyRef(), DIGEST_MD5, sig, error)) {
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
