/*
 * Answers questions about tracks from the track database. tracks.idx gives the byte offset of each
 * record's line in the tab-separated tracks.db, and tracks.dat holds a fixed-size position entry
 * per record. track_db_open stamps the three files, drops the caches when any stamp changed, and
 * reloads the offsets. load_db_record then fills a Record from one line plus its position entry,
 * interning the texts in the shared pool. Without an index, questions by disc and track scan
 * tracks.db for the track's file, and cache memory that does not fit the library budget reads as
 * default texts.
 */
#include "quild/library/track_db.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <vector>

#include "common/device_root.h"
#include "common/safe_file.h"
#include "quild/library/budget.h"
#include "quild/library/categories.h"
#include "quild/library/library_internal.h"
#include "quild/library/profiles.h"

namespace {

constexpr const char* TRACKS_IDX = "/dos/data/tracks.idx";
constexpr const char* TRACKS_DB = "/dos/data/tracks.db";
constexpr const char* TRACKS_DAT = "/dos/data/tracks.dat";
constexpr int RECORD_LINE = 4096;  // a tracks.db line read by record
constexpr int SCAN_LINE = 1024;    // a tracks.db line read while scanning
constexpr int DAT_SIZE = 32;
// Eight 32-bit fields fill one 32-byte tracks.dat entry.
constexpr int DAT_FIELDS = 8;
constexpr size_t CHUNK_RECORDS = 4096;

// One record of the caches: texts as pool ids (0: empty).
struct Record {
  uint32_t path;
  uint32_t artist;
  uint32_t album;
  uint32_t genre;
  int32_t length;
  int32_t position[DAT_FIELDS];  // the tracks.dat entry
};

// What a file looked like when the caches were filled.
struct FileStamp {
  bool exists = false;
  uint64_t dev = 0;
  uint64_t ino = 0;
  int64_t size = 0;
  int64_t mtime_ns = 0;
  bool operator==(const FileStamp& o) const {
    return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
           mtime_ns == o.mtime_ns;
  }
};

struct TrackDb {
  bool indexed = false;
  int32_t count = 0;
  std::vector<int32_t> offsets;  // line start of each record in tracks.db
  int64_t db_size = 0;
  FileStamp stamps[3];  // tracks.idx, tracks.db, tracks.dat
  bool stamped = false;
  // Record caches: slot of each record (0: not loaded), records in chunks.
  std::vector<uint32_t> slot;
  std::vector<std::unique_ptr<Record[]>> chunks;
  // cached counts the records stored so far and is also the position the next one takes. A new
  // chunk is needed each time it reaches a multiple of CHUNK_RECORDS.
  size_t cached = 0;
};

TrackDb db;
StringPool pool;

// A file missing now and at the last open compares equal, since every field then keeps its
// default.
FileStamp stamp_of(const char* path) {
  FileStamp s;
  struct stat st;
  if (dev_stat(path, &st) != 0) return s;
  s.exists = true;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.size = st.st_size;
  s.mtime_ns = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  return s;
}

constexpr size_t CHUNK_BYTES = CHUNK_RECORDS * sizeof(Record);

void drop_caches() {
  // Gives back exactly what load_db_record took: four bytes per slot and CHUNK_BYTES per chunk.
  library_budget_give(db.slot.size() * sizeof(uint32_t) + db.chunks.size() * CHUNK_BYTES);
  std::vector<uint32_t>().swap(db.slot);
  db.chunks.clear();
  db.cached = 0;
  pool.clear();
}

Record* record_at(int record) {
  if (record < 1 || static_cast<size_t>(record) > db.slot.size()) return nullptr;
  uint32_t s = db.slot[static_cast<size_t>(record - 1)];
  if (!s) return nullptr;
  size_t i = s - 1;
  // Slot value s names cache position s - 1. For example, slot value 4098 is position 4097, which
  // is entry 1 of chunk 1.
  return &db.chunks[i / CHUNK_RECORDS][i % CHUNK_RECORDS];
}

bool valid_record(int record) { return db.indexed && record >= 1 && record <= db.count; }

// Reads the line of a record into `line`; false when its offset lies outside
// tracks.db or the line cannot be read.
bool read_record_line(int record, char* line, int size) {
  int32_t off = db.offsets[static_cast<size_t>(record - 1)];
  // Offsets come from tracks.idx as stored, so each is held against the size tracks.db had when
  // the index was opened.
  if (off < 0 || off >= db.db_size) return false;
  FILE* f = safe_fopen_told(TRACKS_DB, CAP_TRACKS_DB, "db_field");
  if (!f) return false;
  // fgets stops at the newline or after size - 1 bytes, so a longer line is cut.
  bool ok = fseeko(f, off, SEEK_SET) == 0 && fgets(line, size, f) != nullptr;
  fclose(f);
  return ok;
}

void read_position(int record, int32_t* position) {
  // Zeroed first, so a missing file, a failed seek or a short entry leaves every position at 0.
  memset(position, 0, sizeof(int32_t) * DAT_FIELDS);
  FILE* f = safe_fopen_told(TRACKS_DAT, CAP_TRACKS_DAT, "db_field");
  if (!f) return;
  // The entry of record r starts at byte (r - 1) * 32; record 3 starts at byte 64.
  if (fseeko(f, static_cast<off_t>(record - 1) * DAT_SIZE, SEEK_SET) == 0) {
    int32_t v[DAT_FIELDS];
    if (read_le32(f, v, DAT_FIELDS) == DAT_FIELDS) memcpy(position, v, sizeof v);
  }
  fclose(f);
}

const char* or_default(const char* s, const char* fallback) { return s[0] ? s : fallback; }

// A column of a track of a track list: from the record caches when the
// database is indexed, else by scanning tracks.db for its file.
const char* track_column(int disc, int track, int column, const char* fallback, char* buf,
                         size_t size) {
  const char* file;
  int32_t id;
  if (!disc_track(disc, track, &file, &id)) return fallback;
  if (db.indexed) {
    if (!load_db_record(id)) return fallback;
    const Record* r = record_at(id);
    // Column 2 is the artist and 3 the album; any other column reads the genre, matching the
    // columns load_db_record caches.
    uint32_t text = column == 2 ? r->artist : column == 3 ? r->album : r->genre;
    return or_default(pool.at(text), fallback);
  }
  // The scan copies into the caller's buffer; an absent or empty field gives the fallback.
  return db_scan_column(file, column, buf, size) && buf[0] ? buf : fallback;
}

}  // namespace

// ---- file helpers

size_t read_le32(FILE* f, int32_t* out, size_t n) {
  // Reads in batches of 1024 values and builds each value from its bytes lowest first, so the
  // result does not depend on host byte order. It returns the number of whole values read and
  // stops at the first short read.
  unsigned char buf[4096];
  size_t done = 0;
  while (done < n) {
    size_t want = n - done < sizeof buf / 4 ? n - done : sizeof buf / 4;
    size_t got = fread(buf, 4, want, f);
    for (size_t i = 0; i < got; ++i) {
      const unsigned char* p = buf + 4 * i;
      uint32_t u = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
      out[done + i] = static_cast<int32_t>(u);
    }
    done += got;
    if (got < want) break;
  }
  return done;
}

int64_t open_file_size(FILE* f) {
  struct stat st;
  if (fstat(fileno(f), &st) != 0) return -1;
  return st.st_size;
}

bool read_counted_le32(FILE* f, std::vector<int32_t>* values) {
  values->clear();
  int64_t size = open_file_size(f);
  int32_t count = 0;
  // The file holds a count, then that many values. The count is clamped to 0 .. what the rest of
  // the file can hold: a 14-byte file claiming 10 yields (14 - 4) / 4 = 2 values. It is false only
  // when the count itself cannot be read.
  if (size < 4 || read_le32(f, &count, 1) != 1) return false;
  int64_t held = (size - 4) / 4;
  if (count < 0) count = 0;
  if (count > held) count = static_cast<int32_t>(held);
  values->assign(static_cast<size_t>(count), 0);
  // A short read shrinks the vector to the values actually read.
  values->resize(read_le32(f, values->data(), values->size()));
  return true;
}

// Cuts the line at its end, then splits it on tabs. Leading tabs are skipped and a run of tabs
// separates two columns, so no column is empty. The columns point into the changed line, and at
// most max are taken.
int split_runs(char* line, char** cols, int max) {
  line[strcspn(line, "\r\n")] = '\0';
  int n = 0;
  char* p = line;
  while (*p && n < max) {
    while (*p == '\t') ++p;
    if (!*p) break;
    cols[n++] = p;
    p += strcspn(p, "\t");
    if (*p) *p++ = '\0';
  }
  return n;
}

int to_int(const char* text) {
  // strtol gives 0 for text without a number; values outside the int range are clamped.
  long v = strtol(text, nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

// ---- the index

StringPool& text_pool() { return pool; }

void track_db_open() {
  FileStamp now[3] = {stamp_of(TRACKS_IDX), stamp_of(TRACKS_DB), stamp_of(TRACKS_DAT)};
  // Before the first open nothing is stamped, so the caches count as stale.
  bool same = db.stamped;
  for (int i = 0; i < 3; ++i) same = same && now[i] == db.stamps[i];
  // The caches were filled from other files: what they hold is stale.
  if (!same) drop_caches();
  for (int i = 0; i < 3; ++i) db.stamps[i] = now[i];
  db.stamped = true;

  db.indexed = false;
  db.count = 0;
  std::vector<int32_t>().swap(db.offsets);
  // The size recorded here bounds every record offset read later.
  db.db_size = now[1].exists ? now[1].size : 0;
  FILE* f = safe_fopen_told(TRACKS_IDX, CAP_TRACKS_IDX, "pl_init");
  // Without tracks.idx the database stays unindexed, count is 0, and lookups by track scan
  // tracks.db.
  if (!f) return;
  db.indexed = true;
  // The cap holds the count to MAX_DB_RECORDS.
  read_counted_le32(f, &db.offsets);
  db.count = static_cast<int32_t>(db.offsets.size());
  fclose(f);
  // A slot table sized for more records than the new index holds drops all caches.
  if (db.slot.size() > static_cast<size_t>(db.count)) drop_caches();
}

void track_db_forget() {
  drop_caches();
  // Resetting db leaves stamped false, so the next open treats every cache as stale.
  db = TrackDb();
}

bool db_indexed() { return db.indexed; }

int db_track_count() { return db.indexed ? db.count : 0; }

// ---- records

int load_db_record(int record) {
  if (!valid_record(record)) return 0;
  size_t count = static_cast<size_t>(db.count);
  // The slot table grows to the full record count on first use. Only the added slots are charged
  // to the budget.
  if (db.slot.size() < count) {
    if (!library_budget_take((count - db.slot.size()) * sizeof(uint32_t))) return 0;
    db.slot.resize(count, 0);
  }
  if (record_at(record)) return 1;
  // A record that does not fit the library's budget is not cached: its
  // texts read as their defaults.
  if (db.cached % CHUNK_RECORDS == 0 && !library_budget_take(CHUNK_BYTES)) return 0;

  Record r{};
  char line[RECORD_LINE];
  // An unreadable line still caches a record with empty texts and length 0, so that line is not
  // read again until the caches are dropped.
  if (read_record_line(record, line, sizeof line)) {
    char* cols[6] = {};
    int n = split_runs(line, cols, 6);
    // Cached columns are 0 the file path, 2 artist, 3 album, 4 genre and 5 length. Column 1, the
    // title, is read from the file each time by db_field.
    if (n > 0) r.path = pool.intern(cols[0]);
    if (n > 2) r.artist = pool.intern(cols[2]);
    if (n > 3) r.album = pool.intern(cols[3]);
    if (n > 4) r.genre = pool.intern(cols[4]);
    if (n > 5) r.length = to_int(cols[5]);
  }
  read_position(record, r.position);

  size_t i = db.cached++;
  if (i / CHUNK_RECORDS >= db.chunks.size()) db.chunks.emplace_back(new Record[CHUNK_RECORDS]);
  db.chunks[i / CHUNK_RECORDS][i % CHUNK_RECORDS] = r;
  db.slot[static_cast<size_t>(record - 1)] = static_cast<uint32_t>(i + 1);
  return 1;
}

const char* cached_path(int record) {
  const Record* r = record_at(record);
  return r ? pool.at(r->path) : "";
}
const char* cached_artist(int record) {
  const Record* r = record_at(record);
  return r ? pool.at(r->artist) : "";
}
const char* cached_album(int record) {
  const Record* r = record_at(record);
  return r ? pool.at(r->album) : "";
}
const char* cached_genre(int record) {
  const Record* r = record_at(record);
  return r ? pool.at(r->genre) : "";
}
int cached_length(int record) {
  const Record* r = record_at(record);
  return r && r->length > 0 ? r->length : 0;
}

bool db_record_position(int record, int view, int* row, int* column) {
  if (view < VIEW_PLAYLISTS || view > VIEW_ALBUMS || !load_db_record(record)) return false;
  const Record* r = record_at(record);
  // Each view has a pair of tracks.dat fields: the row at 2 * view and the column at 2 * view + 1.
  // A value below 1 in either means no position.
  int32_t a = r->position[2 * view];
  int32_t b = r->position[2 * view + 1];
  if (a < 1 || b < 1) return false;
  if (row) *row = a;
  if (column) *column = b;
  return true;
}

const char* db_field(int record, int column) {
  // The result lives in a static buffer that the next call overwrites. Each call reads the line
  // from tracks.db again and splits up to 64 columns.
  static char field[RECORD_LINE];
  char line[RECORD_LINE];
  if (!valid_record(record) || column < 0 || !read_record_line(record, line, sizeof line))
    return "Unknown";
  char* cols[64];
  int n = split_runs(line, cols, 64);
  if (column >= n) return "Unknown";
  snprintf(field, sizeof field, "%s", cols[column]);
  return field;
}

const char* db_file(int record) {
  return load_db_record(record) ? or_default(cached_path(record), NO_FILE) : NO_FILE;
}
const char* db_artist(int record) {
  return load_db_record(record) ? or_default(cached_artist(record), "Unknown Artist")
                                : "Unknown Artist";
}
const char* db_album(int record) {
  return load_db_record(record) ? or_default(cached_album(record), "Unknown Album")
                                : "Unknown Album";
}
const char* db_genre(int record) {
  return load_db_record(record) ? or_default(cached_genre(record), "Unknown Genre")
                                : "Unknown Genre";
}
const char* db_title(int record) {
  if (!valid_record(record)) return "Unknown Title";
  const char* t = db_field(record, 1);
  // db_field reports a missing column as "Unknown", which becomes this function's own default; a
  // stored title of "Unknown" does the same.
  return strcmp(t, "Unknown") == 0 ? "Unknown Title" : t;
}
int db_number(int record) {
  if (!valid_record(record)) return 0;
  const char* t = db_field(record, 7);
  // Column 7; a missing or non-numeric field gives 0.
  return strcmp(t, "Unknown") == 0 ? 0 : to_int(t);
}
const char* db_toc(int) { return "No TOC"; }

// ---- lookup by file

bool db_scan_column(const char* path, int column, char* out, size_t out_size) {
  if (column < 0 || out_size == 0) return false;
  size_t plen = strlen(path);
  // A path as long as a whole scan line cannot fit in one line, so it cannot match.
  if (plen >= SCAN_LINE) return false;
  FILE* f = safe_fopen_told(TRACKS_DB, CAP_TRACKS_DB, "db_field");
  if (!f) return false;
  char line[SCAN_LINE];
  bool at_line_start = true;
  bool found = false;
  while (fgets(line, sizeof line, f)) {
    bool whole = strchr(line, '\n') != nullptr;
    bool start = at_line_start;
    at_line_start = whole;
    // The rest of an over-long line is not a line of its own.
    if (!start) continue;
    // The line of a file is the one whose first column is that file.
    if (strncmp(line, path, plen) != 0) continue;
    char after = line[plen];
    // The file must be the whole first column: a line for "a.mp3x" does not match "a.mp3".
    if (!(after == '\t' || after == '\r' || after == '\n' || after == '\0')) continue;
    char* p = line;
    // Steps past `column` tabs, one per column, so empty columns count here, unlike with
    // split_runs. A line with too few tabs leaves p null, and nothing is found.
    for (int i = 0; i < column && p; ++i) {
      p = strchr(p, '\t');
      if (p) ++p;
    }
    if (p) {
      size_t n = strcspn(p, "\t\r\n");
      snprintf(out, out_size, "%.*s", static_cast<int>(n), p);
      found = true;
    }
    // Only the first line whose first column is the file is used, found or not.
    break;
  }
  fclose(f);
  return found;
}

int db_length_of(const char* path, int32_t db_id) {
  // With an index the length comes from the cached record; a record that cannot be loaded gives 0.
  if (db.indexed) return load_db_record(db_id) ? cached_length(db_id) : 0;
  char buf[SCAN_LINE];
  if (!db_scan_column(path, 5, buf, sizeof buf)) return 0;
  int v = to_int(buf);
  return v > 0 ? v : 0;
}

// ---- questions by disc and track

const char* track_artist(int disc, int track) {
  // Each of these functions keeps its own static buffer, which its next call overwrites.
  static char buf[SCAN_LINE];
  return track_column(disc, track, 2, "Unknown Artist", buf, sizeof buf);
}

const char* track_album(int disc, int track) {
  static char buf[SCAN_LINE];
  return track_column(disc, track, 3, "Unknown Album", buf, sizeof buf);
}

const char* track_genre(int disc, int track) {
  static char buf[SCAN_LINE];
  return track_column(disc, track, 4, "Unknown Genre", buf, sizeof buf);
}

const char* track_db_title(int disc, int track) {
  static char buf[SCAN_LINE];
  const char* file;
  int32_t id;
  if (!disc_track(disc, track, &file, &id)) return "Unknown Title";
  // With an index the track's own line is one seek away.
  if (valid_record(id)) {
    const char* t = db_field(id, 1);
    return strcmp(t, "Unknown") == 0 ? "Unknown Title" : t;
  }
  return db_scan_column(file, 1, buf, sizeof buf) && buf[0] ? buf : "Unknown Title";
}

int track_length(int disc, int track) {
  const char* file;
  int32_t id;
  if (!disc_track(disc, track, &file, &id)) return 0;
  return db_length_of(file, id);
}

int track_play_length(int disc, int track) {
  // A nonzero length from disc_piece_length wins; otherwise the database length of the whole track
  // is used.
  int cut = disc_piece_length(disc, track);
  return cut != 0 ? cut : track_length(disc, track);
}

const char* track_comment(int, int) { return "Comment"; }
