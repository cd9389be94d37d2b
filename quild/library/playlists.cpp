#include "quild/library/playlists.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/device_root.h"
#include "common/safe_file.h"
#include "common/settings.h"
#include "common/signature.h"
#include "quild/library/library_internal.h"
#include "quild/library/profiles.h"

bool keep_titles = true;

namespace {

constexpr int LINE_SIZE = 512;
// A track title that is the track's file: the pool id of the file, marked.
constexpr uint32_t TITLE_IS_FILE = 0x80000000u;

struct Disc {
  int32_t track_count = 0;
  bool count_stored = false;   // track_count came from num_tracks.db
  bool info_loaded = false;    // settings read (or the track list found corrupt)
  bool tracks_loaded = false;  // track list read
  bool verified = false;       // track list passed its signature check
  FileIdentity list_id;        // the track list file that passed it
  bool corrupt = false;        // track list failed it: no tracks, "Corrupt Disc"
  bool bookmarks_on = false;
  bool in_mag_random = true;
  uint32_t title = 0;          // in the table's arena
  int32_t bookmark_track = -1;
  int32_t bookmark_seconds = -1;
  // Entries of the tracks the list holds (entry 0 unused): a count that
  // claims more tracks than the list has costs nothing, the tracks beyond
  // are "/dev/null" without a title.
  std::vector<uint32_t> files;   // pool ids
  std::vector<uint32_t> titles;  // arena offsets or TITLE_IS_FILE | id
  std::vector<int32_t> starts, ends, lengths;  // one per track read, or none
  std::vector<int32_t> db_ids;                 // one per track read, or none
};

struct DiscTable {
  std::vector<Disc> discs;  // index 0 unused
  TextArena text;           // disc and track titles
};

DiscTable table;

Disc* disc_at(int disc) {
  if (disc < 1 || disc >= static_cast<int>(table.discs.size())) return nullptr;
  return &table.discs[static_cast<size_t>(disc)];
}

uint32_t keep_text(const char* s) { return table.text.add(s, strlen(s)); }

// Something is there under this name (a link counts: it is refused when
// opened, and the disc shows as corrupt).
bool stat_ok(const char* path) {
  struct stat st;
  return path[0] && drive_lstat(path, &st) == 0;
}

void format_disc_file(char* out, size_t size, int disc, const char* ext) {
  if (disc < 1) {
    out[0] = '\0';
    return;
  }
  snprintf(out, size, "%s%i.%s", playlist_prefix(), disc - 1, ext);
}

// Marks the disc's track list corrupt: no tracks, "Corrupt Disc".
void mark_corrupt(Disc* d, const char* path) {
  printf("Corrupt %s\n", path);
  fflush(stdout);
  if (d) {
    d->verified = false;
    d->corrupt = true;
    d->info_loaded = true;
    d->track_count = 0;
  }
}

// Formats the track list's path into `out` and checks its signature unless
// the disc passed the check before with the same file. The list is read
// through one safe open (no links, regular files only) and checked over the
// bytes read; with `bytes` given, those bytes are handed back for parsing,
// so what is parsed is what was checked. An empty or missing list has
// nothing to check. False when the check fails: the disc then shows as
// corrupt with no tracks, and is checked again on every later call.
bool check_track_list(int disc, char* out, size_t size, std::vector<unsigned char>* bytes = nullptr) {
  format_disc_file(out, size, disc, "m3u");
  if (bytes) bytes->clear();
  if (disc < 1) return true;
  Disc* d = disc_at(disc);
  if (!bytes && d && d->verified && path_is_still(out, d->list_id)) return true;
  FileIdentity id;
  UniqueFd fd(safe_open(out, &id, CAP_TRACK_LIST));
  if (!fd.valid()) {
    // A missing list has nothing to check; a link, FIFO, device or
    // oversized file in its place is corrupt.
    if (errno == ENOENT || errno == ENOTDIR) {
      if (d) d->verified = true;
      return true;
    }
    mark_corrupt(d, out);
    return false;
  }
  std::vector<unsigned char> local;
  std::vector<unsigned char>& data = bytes ? *bytes : local;
  if (!read_whole_fd(fd.get(), id, &data)) {
    mark_corrupt(d, out);
    return false;
  }
  bool known = d && d->verified && d->list_id == id;
  if (data.empty() || known || check_bytes_signature(data.data(), data.size(), out, SIGNED_PLAYLIST) == 1) {
    if (d) {
      d->verified = true;
      d->list_id = id;
    }
    return true;
  }
  data.clear();
  mark_corrupt(d, out);
  return false;
}

// A settings value of the disc's .pbx; false when the key is missing.
bool pbx_value(const char* pbx, const char* key, char value[INI_VALUE_SIZE]) {
  value[0] = '\0';
  return ini_get(pbx, nullptr, key, value) == 0;
}

// "off" or a number that converts to 0 leaves a disc out of random play over
// all discs (so does any text that is not a number).
bool mag_random_value(const char* v) { return !(strcmp(v, "off") == 0 || strtol(v, nullptr, 10) == 0); }

int32_t field_seconds(const char* text) {
  long v = strtol(text, nullptr, 10);
  if (v < 0) return 0;
  return v > INT_MAX ? INT_MAX : static_cast<int32_t>(v);
}

// Makes room for the columns of track k (missing values are zero).
void ensure_columns(Disc* d, size_t k) {
  if (d->ends.size() >= k) return;
  d->starts.resize(k, 0);
  d->ends.resize(k, 0);
  d->lengths.resize(k, 0);
}

// Reads the track lines (at most track_count) into entries 1, 2, ...; the
// number filled. Columns, when any line has them, cover every track read.
int read_track_lines(Disc* d, FILE* f) {
  char line[LINE_SIZE];
  char title[LINE_SIZE];
  bool has_title = false;
  int filled = 0;
  StringPool& pool = text_pool();
  while (fgets(line, sizeof line, f)) {
    line[strcspn(line, "\r\n")] = '\0';
    if (line[0] == '#') {
      if (keep_titles) {
        snprintf(title, sizeof title, "%s", line + 1);
        has_title = true;
      }
      continue;
    }
    if (filled >= d->track_count) continue;
    int k = ++filled;
    d->files.push_back(0);
    d->titles.push_back(0);
    char* fields[3] = {line, nullptr, nullptr};
    for (int i = 1; i < 3; ++i) {
      char* tab = strchr(fields[i - 1], '\t');
      if (!tab) break;
      *tab = '\0';
      fields[i] = tab + 1;
    }
    // Anything after a third field is not read.
    if (fields[2]) fields[2][strcspn(fields[2], "\t")] = '\0';
    d->files[k] = pool.intern(fields[0]);
    if (keep_titles) {
      if (has_title)
        d->titles[k] = keep_text(title);
      else if (d->files[k] < TITLE_IS_FILE)
        d->titles[k] = TITLE_IS_FILE | d->files[k];
      else
        d->titles[k] = keep_text(fields[0]);
    }
    has_title = false;
    if (fields[1]) {
      ensure_columns(d, static_cast<size_t>(k));
      size_t i = static_cast<size_t>(k - 1);
      d->starts[i] = field_seconds(fields[1]);
      d->ends[i] = fields[2] ? field_seconds(fields[2]) : 0;
      // An end of 0 (play to the end of the file) gives no cut length; the
      // database length applies then.
      d->lengths[i] = d->ends[i] > d->starts[i] ? d->ends[i] - d->starts[i] : 0;
    }
  }
  if (!d->ends.empty()) ensure_columns(d, static_cast<size_t>(filled));
  return filled;
}

int32_t column_value(const std::vector<int32_t>& column, int track) {
  size_t i = static_cast<size_t>(track - 1);
  return i < column.size() ? column[i] : 0;
}

// The database ids of the tracks read, from the disc's .idx.
void read_db_ids(Disc* d, int disc, int filled) {
  char path[PATH_SIZE];
  format_disc_file(path, sizeof path, disc, "idx");
  FILE* f = safe_fopen_told(path, CAP_TRACK_IDS, "pl_init");
  if (!f) return;
  // Entries missing from a short file stay 0: no database entry.
  d->db_ids.assign(static_cast<size_t>(filled), 0);
  read_le32(f, d->db_ids.data(), d->db_ids.size());
  fclose(f);
}

int32_t db_length(const Disc* d, int k) {
  return db_length_of(text_pool().at(d->files[static_cast<size_t>(k)]), column_value(d->db_ids, k));
}

// Ends that mark the end of the file become 0 (play to the end), and pieces
// of one file that follow each other play through as one.
void chain_end_markers(Disc* d) {
  int n = static_cast<int>(d->ends.size());
  if (n < 1) return;
  std::vector<int32_t>& end = d->ends;
  if (end[n - 1] != 0 && end[n - 1] == db_length(d, n)) end[n - 1] = 0;
  StringPool& pool = text_pool();
  for (int k = n - 1; k >= 1; --k) {
    int32_t e = end[k - 1];
    if (e == 0) continue;
    bool same_file = strcasecmp(pool.at(d->files[k]), pool.at(d->files[k + 1])) == 0;
    int64_t gap = int64_t{d->starts[k]} - e;
    if (same_file && (gap == 0 || gap == 1))
      end[k - 1] = end[k];
    else if (!same_file && e == db_length(d, k))
      end[k - 1] = 0;
  }
}

// Finds a track of a disc, loading what is needed to know: false when the
// disc has no such track.
Disc* track_slot(int disc, int track) {
  Disc* d = disc_at(disc);
  if (!d || track < 1) return nullptr;
  if (track > d->track_count && !d->info_loaded) load_disc_tracks(disc);
  if (track > d->track_count) return nullptr;
  if (!d->tracks_loaded) load_disc_tracks(disc);
  if (track > d->track_count) return nullptr;
  return d;
}

// A track's file: "/dev/null" for a track the list does not hold.
const char* file_of(const Disc* d, int track) {
  size_t k = static_cast<size_t>(track);
  return k < d->files.size() ? text_pool().at(d->files[k]) : NO_FILE;
}

void put_le32(unsigned char* p, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(u >> (8 * i));
}

int32_t get_le32(const unsigned char* p) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= uint32_t{p[i]} << (8 * i);
  return static_cast<int32_t>(u);
}

}  // namespace

// ---- the table

void disc_table_reset(int count) {
  disc_table_free();
  table.discs.resize(static_cast<size_t>(count < 0 ? 0 : count) + 1);
}

void disc_table_free() {
  std::vector<Disc>().swap(table.discs);
  table.text.clear();
}

void disc_set_stored_count(int disc, int count) {
  Disc* d = disc_at(disc);
  if (!d) return;
  d->track_count = count;
  d->count_stored = true;
}

bool disc_track(int disc, int track, const char** file, int32_t* db_id) {
  Disc* d = track_slot(disc, track);
  if (!d) return false;
  *file = file_of(d, track);
  *db_id = column_value(d->db_ids, track);
  return true;
}

int disc_piece_length(int disc, int track) {
  Disc* d = track_slot(disc, track);
  return d ? column_value(d->lengths, track) : 0;
}

int disc_mag_random_setting(int disc) {
  Disc* d = disc_at(disc);
  if (!d) return 1;
  if (!d->info_loaded) load_disc_info(disc);
  return d->in_mag_random ? 1 : 0;
}

// ---- paths

const char* m3u_path(int disc) {
  static char path[PATH_SIZE];
  if (!check_track_list(disc, path, sizeof path)) return NO_FILE;
  return path;
}

const char* pbx_path(int disc) {
  static char path[PATH_SIZE];
  format_disc_file(path, sizeof path, disc, "pbx");
  return path;
}

const char* idx_path(int disc) {
  static char path[PATH_SIZE];
  format_disc_file(path, sizeof path, disc, "idx");
  return path;
}

const char* bmk_path(int disc) {
  static char path[PATH_SIZE];
  format_disc_file(path, sizeof path, disc, "bmk");
  return path;
}

int count_track_lines(const char* path) {
  FILE* f = safe_fopen(path, CAP_TRACK_LIST);
  if (!f) return 0;
  char line[LINE_SIZE];
  int n = 0;
  while (fgets(line, sizeof line, f))
    if (line[0] != '#' && n < INT_MAX) ++n;
  fclose(f);
  return n;
}

// ---- loading

bool disc_exists(int disc) {
  char m3u[PATH_SIZE];
  char pbx[PATH_SIZE];
  // A list that fails its check exists all the same.
  if (!check_track_list(disc, m3u, sizeof m3u)) return true;
  format_disc_file(pbx, sizeof pbx, disc, "pbx");
  return stat_ok(m3u) || stat_ok(pbx);
}

int load_disc_info(int disc) {
  Disc* d = disc_at(disc);
  if (!d) return 0;
  char m3u[PATH_SIZE];
  char pbx[PATH_SIZE];
  bool sound = check_track_list(disc, m3u, sizeof m3u);
  format_disc_file(pbx, sizeof pbx, disc, "pbx");
  if (sound && !stat_ok(m3u) && !stat_ok(pbx)) return 0;
  if (!sound) return 1;

  char v[INI_VALUE_SIZE];
  d->title = pbx_value(pbx, "playlist_title", v) ? keep_text(v) : 0;
  if (!d->count_stored) {
    long n = -1;
    if (trust_stored_counts() && pbx_value(pbx, "num_tracks", v)) n = strtol(v, nullptr, 10);
    // A stored count that no disc can hold is not believed: count the lines.
    d->track_count = (n >= 0 && n <= MAX_TRACKS) ? static_cast<int32_t>(n) : count_track_lines(m3u);
  }
  d->in_mag_random = !pbx_value(pbx, "mag_random", v) || mag_random_value(v);
  d->bookmarks_on = pbx_value(pbx, "bookmark", v) && ini_value_is_set(v);
  d->info_loaded = true;
  return 1;
}

int load_disc_tracks(int disc) {
  Disc* d = disc_at(disc);
  if (!d) return 1;
  if (!d->info_loaded) load_disc_info(disc);
  if (d->tracks_loaded) return 1;

  d->files.assign(1, 0);
  d->titles.assign(1, 0);
  int filled = 0;
  char m3u[PATH_SIZE];
  std::vector<unsigned char> bytes;
  if (check_track_list(disc, m3u, sizeof m3u, &bytes) && stat_ok(m3u)) {
    // The lines are parsed from the very bytes that passed the check.
    FILE* f = bytes.empty() ? nullptr : fmemopen(bytes.data(), bytes.size(), "r");
    if (f) {
      filled = read_track_lines(d, f);
      fclose(f);
    }
    if (db_indexed() && filled > 0) read_db_ids(d, disc, filled);
  }
  d->files.shrink_to_fit();
  d->titles.shrink_to_fit();
  d->tracks_loaded = true;
  chain_end_markers(d);
  return 1;
}

// ---- queries

int disc_track_count(int disc) {
  Disc* d = disc_at(disc);
  if (!d) return 0;
  if (!d->count_stored && !d->info_loaded) load_disc_info(disc);
  return d->track_count;
}

const char* disc_title(int disc) {
  Disc* d = disc_at(disc);
  if (!d) return "Empty Disc";
  if (!d->info_loaded) load_disc_info(disc);
  if (d->corrupt) return "Corrupt Disc";
  const char* t = table.text.at(d->title);
  if (t[0]) return t;
  return d->track_count > 0 ? "Unnamed Disc" : "Empty Disc";
}

const char* track_file(int disc, int track) {
  Disc* d = track_slot(disc, track);
  return d ? file_of(d, track) : NO_FILE;
}

const char* track_title(int disc, int track) {
  Disc* d = track_slot(disc, track);
  if (!d) return "Unnamed Track";
  size_t k = static_cast<size_t>(track);
  uint32_t t = k < d->titles.size() ? d->titles[k] : 0;
  const char* s = (t & TITLE_IS_FILE) ? text_pool().at(t & ~TITLE_IS_FILE) : table.text.at(t);
  return s[0] ? s : "Unnamed Track";
}

int track_start(int disc, int track) {
  Disc* d = track_slot(disc, track);
  return d ? column_value(d->starts, track) : 0;
}

int track_end(int disc, int track) {
  Disc* d = track_slot(disc, track);
  return d ? column_value(d->ends, track) : 0;
}

// ---- bookmarks

int bookmarks_enabled(int disc) {
  Disc* d = disc_at(disc);
  if (!d) return 0;
  if (!d->info_loaded) load_disc_info(disc);
  return d->bookmarks_on ? 1 : 0;
}

int remember_bookmark(int disc, int track, int seconds) {
  if (!bookmarks_enabled(disc) || track <= 0 || seconds < 0) return 0;
  Disc* d = disc_at(disc);
  d->bookmark_track = track;
  d->bookmark_seconds = seconds;
  return 1;
}

int write_bookmark(int disc, int track, int seconds) {
  if (!bookmarks_enabled(disc)) return 0;
  char path[PATH_SIZE];
  format_disc_file(path, sizeof path, disc, "bmk");
  unsigned char rec[8];
  put_le32(rec, track);
  put_le32(rec + 4, seconds);
  // Written whole under a temporary name (never through a link left there)
  // and renamed over the old one, so a power cut leaves either bookmark
  // whole and no file outside the drive is ever written.
  return replace_file(path, rec, sizeof rec) == 0 ? 1 : 0;
}

int read_bookmark(int disc, int* track, int* seconds) {
  if (!track || !seconds || !bookmarks_enabled(disc)) return 0;
  Disc* d = disc_at(disc);
  int32_t t = d->bookmark_track;
  int32_t s = d->bookmark_seconds;
  if (t == -1) {
    char path[PATH_SIZE];
    format_disc_file(path, sizeof path, disc, "bmk");
    FILE* f = safe_fopen_told(path, CAP_BOOKMARK, "read_bookmark");
    if (!f) return 0;
    unsigned char rec[8];
    size_t got = fread(rec, 1, sizeof rec, f);
    fclose(f);
    // A file cut short holds no bookmark.
    if (got != sizeof rec) return 0;
    t = get_le32(rec);
    s = get_le32(rec + 4);
  }
  *track = t <= 0 ? 1 : t;
  *seconds = s < 0 ? 0 : s;
  return 1;
}
