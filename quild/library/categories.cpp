#include "quild/library/categories.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "common/log.h"
#include "common/safe_file.h"
#include "common/spoken_name.h"
#include "quild/library/budget.h"
#include "quild/library/library_internal.h"
#include "quild/library/playlists.h"
#include "quild/library/profiles.h"
#include "quild/library/track_db.h"

namespace {

// Without an indexed database a view holds at most this many categories and
// entries per category; further lines are ignored.
constexpr int MAX_CATEGORIES = 2000;
constexpr int MAX_ENTRIES = 2000;
constexpr int MAX_COLUMNS = 20;
constexpr int CATEGORY_LINE = 2048;
constexpr size_t NAME_COMPARE = 511;
constexpr int LETTERS = 26;

// One line of a category database: its columns, each ended by a NUL, one
// after the other in the descriptor's arena.
struct Entry {
  uint32_t text;
  uint8_t columns;
};

struct Descriptor {
  const char* name = nullptr;  // folder under the profile; none for titles
  char db_file[PATH_SIZE] = "";
  int name_col = 1;
  int group_col = 1;
  bool loaded = false;
  bool from_index = false;
  std::vector<int32_t> sizes;  // entry count per category
  // From the profile's index files.
  int32_t alpha[LETTERS] = {};
  std::vector<std::vector<int32_t>> records;
  std::vector<uint8_t> records_read;
  // From the category database.
  TextArena text;
  std::vector<Entry> entries;
  std::vector<uint32_t> first;  // index of each category's first entry
};

Descriptor descriptors[VIEW_TITLES + 1];

Descriptor* descriptor(int view) {
  return view >= VIEW_GENRES && view <= VIEW_TITLES ? &descriptors[view] : nullptr;
}

const char* column_default(int column) {
  switch (column) {
    case 2: return "Unknown Artist";
    case 3: return "Unknown Album";
    case 4: return "Unknown Genre";
    default: return "Unknown";
  }
}

void index_path(const Descriptor* d, const char* file, char* out, size_t size) {
  snprintf(out, size, "%sProfiles/%s/%s/%s", DATA_DIR, active_profile(), d->name, file);
}

void load_from_index(Descriptor* d) {
  char path[PATH_SIZE];
  index_path(d, "num_tracks.db", path, sizeof path);
  FILE* f = safe_fopen_told(path, CAP_COUNTS, "category");
  if (!f) return;  // no categories; tried again on the next use
  // The cap holds the count of categories to MAX_CATEGORY_COUNT; an entry
  // count no disc can show is not believed either.
  read_counted_le32(f, &d->sizes);
  fclose(f);
  int64_t entries = 0;
  for (int32_t& n : d->sizes) {
    if (n < 0 || n > MAX_CATEGORY_ENTRIES) n = 0;
    entries += n;
  }
  // Every entry is a track of the database: more than it can hold means
  // the counts are not this library's.
  if (entries > MAX_DB_RECORDS) {
    LOG(-2, "category", "%s counts %lld entries, more than a library holds: no categories\n", path,
        static_cast<long long>(entries));
    d->sizes.clear();
  }
  d->records.assign(d->sizes.size(), {});
  d->records_read.assign(d->sizes.size(), 0);

  for (int32_t& a : d->alpha) a = -1;
  index_path(d, "alpha.db", path, sizeof path);
  f = safe_fopen_told(path, CAP_ALPHA, "category");
  if (f) {
    read_le32(f, d->alpha, LETTERS);
    fclose(f);
  }
  d->from_index = true;
  d->loaded = true;
}

// Splits a category line at each tab into at most MAX_COLUMNS columns; the
// last ends at CR, LF or the end of the text. Returns the column count and
// the length of the text kept (columns joined by NULs).
int split_tabs(char* line, size_t* kept) {
  size_t end = strcspn(line, "\r\n");
  line[end] = '\0';
  int n = 1;
  char* p = line;
  for (;;) {
    char* tab = strchr(p, '\t');
    if (!tab) break;
    *tab = '\0';
    if (n == MAX_COLUMNS) break;
    p = tab + 1;
    ++n;
  }
  *kept = static_cast<size_t>(p - line) + strlen(p);
  return n;
}

const char* nth_column(const char* text, int column) {
  for (int i = 0; i < column; ++i) text += strlen(text) + 1;
  return text;
}

void load_from_database(Descriptor* d) {
  d->loaded = true;
  FILE* f = d->db_file[0] ? safe_fopen_told(d->db_file, CAP_CATEGORY_DB, "category") : nullptr;
  if (!f) return;
  char line[CATEGORY_LINE];
  char prev_name[NAME_COMPARE + 1] = "";
  char prev_group[NAME_COMPARE + 1] = "";
  bool at_line_start = true;
  while (fgets(line, sizeof line, f)) {
    bool start = at_line_start;
    at_line_start = strchr(line, '\n') != nullptr;
    // The rest of an over-long line is not a line of its own.
    if (!start) continue;
    if (line[0] == '\n' || line[0] == '\r' || line[0] == '\0') continue;
    if (strstr(line, "/tts/")) continue;
    size_t kept = 0;
    int columns = split_tabs(line, &kept);
    const char* name = d->name_col < columns ? nth_column(line, d->name_col) : "";
    const char* group = d->group_col < columns ? nth_column(line, d->group_col) : "";
    // The first line always begins a category, whatever its name.
    if (d->first.empty() || strncasecmp(name, prev_name, NAME_COMPARE) != 0 ||
        strncasecmp(group, prev_group, NAME_COMPARE) != 0) {
      if (d->first.size() >= static_cast<size_t>(MAX_CATEGORIES)) break;
      d->first.push_back(static_cast<uint32_t>(d->entries.size()));
      d->sizes.push_back(0);
      copy_text(prev_name, sizeof prev_name, name);
      copy_text(prev_group, sizeof prev_group, group);
    }
    if (d->sizes.back() >= MAX_ENTRIES) continue;
    // Entries beyond the library's budget are left out; so is the rest of
    // the file once a line's text no longer fits.
    uint32_t text = d->text.add(line, kept);
    if (!text || !library_budget_take(sizeof(Entry))) break;
    d->entries.push_back({text, static_cast<uint8_t>(columns)});
    ++d->sizes.back();
  }
  fclose(f);
  d->entries.shrink_to_fit();
}

Descriptor* loaded(int view) {
  Descriptor* d = descriptor(view);
  if (!d) return nullptr;
  if (!d->loaded) {
    if (!d->name)
      d->loaded = true;  // titles: never any categories
    else if (db_indexed())
      load_from_index(d);
    else
      load_from_database(d);
  }
  return d;
}

bool in_category(const Descriptor* d, int c, int e) {
  return c >= 1 && static_cast<size_t>(c) <= d->sizes.size() && e >= 1 && e <= d->sizes[c - 1];
}

// The track-database record of an entry (index files); 0 when unknown.
int32_t record_of(Descriptor* d, int c, int e) {
  if (!in_category(d, c, e)) return 0;
  size_t i = static_cast<size_t>(c - 1);
  std::vector<int32_t>& recs = d->records[i];
  if (!d->records_read[i]) {
    d->records_read[i] = 1;
    char file[32];
    char path[PATH_SIZE];
    snprintf(file, sizeof file, "%i.idx", c);
    index_path(d, file, path, sizeof path);
    FILE* f = safe_fopen_told(path, CAP_TRACK_IDS, "category");
    if (f) {
      // A file shorter than the entry count leaves the last entries unknown.
      int64_t held = open_file_size(f) / 4;
      size_t n = static_cast<size_t>(d->sizes[i] < held ? d->sizes[i] : (held > 0 ? held : 0));
      // Entries that do not fit the library's budget stay unknown.
      if (library_budget_take(n * sizeof(int32_t))) {
        recs.assign(n, 0);
        recs.resize(read_le32(f, recs.data(), n));
        // What a shorter read left out goes back: the reset gives back
        // what the entries hold.
        library_budget_give((n - recs.size()) * sizeof(int32_t));
      }
      fclose(f);
    }
  }
  size_t k = static_cast<size_t>(e - 1);
  return k < recs.size() ? recs[k] : 0;
}

const Entry* entry_of(const Descriptor* d, int c, int e) {
  if (!in_category(d, c, e)) return nullptr;
  return &d->entries[d->first[static_cast<size_t>(c - 1)] + static_cast<size_t>(e - 1)];
}

// The raw text of a column of a database entry; null when it has none.
const char* entry_column(const Descriptor* d, int c, int e, int column) {
  const Entry* en = entry_of(d, c, e);
  if (!en || column < 0 || column >= en->columns) return nullptr;
  return nth_column(d->text.at(en->text), column);
}

const char* or_default(const char* s, int column) { return s && s[0] ? s : column_default(column); }

// A category's name as its database holds it; the empty text when none.
const char* raw_name(const Descriptor* d, int c) {
  const char* s = entry_column(d, c, 1, d->name_col);
  return s ? s : "";
}

// The entry of category c of a view whose file is `path`, else its last one.
int entry_with_path(int view, int c, const char* path) {
  int size = category_size(view, c);
  for (int e = 1; e <= size; ++e)
    if (strcasecmp(category_item_path(view, c, e), path) == 0) return e;
  return size > 0 ? size : 1;
}

bool map_by_path(int from, int disc, int track, int to, int* out_disc, int* out_track) {
  char path[PATH_SIZE];
  snprintf(path, sizeof path, "%s",
           from == VIEW_PLAYLISTS ? track_file(disc, track) : category_item_path(from, disc, track));
  *out_disc = 1;
  *out_track = 1;
  if (to == VIEW_GENRES || to == VIEW_ARTISTS) {
    int column = to == VIEW_GENRES ? 4 : 2;
    char key[PATH_SIZE];
    const char* k = from != VIEW_PLAYLISTS ? category_item(from, disc, track, column)
                    : to == VIEW_GENRES    ? track_genre(disc, track)
                                           : track_artist(disc, track);
    snprintf(key, sizeof key, "%s", k);
    int c = 0;
    if (category_find_prefix(to, key, &c) > 0) {
      *out_disc = c;
      *out_track = entry_with_path(to, c, path);
    }
  } else if (to == VIEW_ALBUMS) {
    int a, e;
    if (album_of_path(path, &a, &e)) {
      *out_disc = a;
      *out_track = e;
    }
  } else {
    for (int d = 1; d <= num_discs(); ++d) {
      int n = disc_track_count(d);
      for (int t = 1; t <= n; ++t) {
        if (strcasecmp(track_file(d, t), path) == 0) {
          *out_disc = d;
          *out_track = t;
          return true;
        }
      }
    }
  }
  return true;
}

}  // namespace

void categories_reset(bool bad_album_db) {
  struct Setup {
    int view;
    const char* name;
    const char* file;
    int name_col;
    int group_col;
  };
  const Setup setups[] = {
      {VIEW_GENRES, "Genres", "genre.db", 4, 4},
      {VIEW_ARTISTS, "Artists", "artist.db", 2, 2},
      {VIEW_ALBUMS, "Albums", bad_album_db ? "artist.db" : "album.db", 3, 2},
      {VIEW_TITLES, nullptr, nullptr, 1, 1},
  };
  for (const Setup& s : setups) {
    Descriptor& d = descriptors[s.view];
    size_t held = d.entries.size() * sizeof(Entry);
    for (const std::vector<int32_t>& r : d.records) held += r.size() * sizeof(int32_t);
    library_budget_give(held);
    d = Descriptor();
    d.name = s.name;
    if (s.file) snprintf(d.db_file, sizeof d.db_file, "%s%s", DATA_DIR, s.file);
    d.name_col = s.name_col;
    d.group_col = s.group_col;
  }
}

int category_count(int view) {
  Descriptor* d = loaded(view);
  return d ? static_cast<int>(d->sizes.size()) : 0;
}

const char* category_name(int view, int c) {
  Descriptor* d = loaded(view);
  return d ? category_item(view, c, 1, d->name_col) : "Unknown";
}

int category_size(int view, int c) {
  Descriptor* d = loaded(view);
  if (!d || c < 1 || static_cast<size_t>(c) > d->sizes.size()) return 0;
  return d->sizes[static_cast<size_t>(c - 1)];
}

const char* category_item(int view, int c, int e, int column) {
  Descriptor* d = loaded(view);
  if (!d) return column_default(column);
  if (!d->from_index) return or_default(entry_column(d, c, e, column), column);
  int32_t rec = record_of(d, c, e);
  if (!load_db_record(rec)) return column_default(column);
  switch (column) {
    case 0: return or_default(cached_path(rec), column);
    case 2: return or_default(cached_artist(rec), column);
    case 3: return or_default(cached_album(rec), column);
    case 4: return or_default(cached_genre(rec), column);
    default: return column_default(column);
  }
}

const char* category_item_path(int view, int c, int e) { return category_item(view, c, e, 0); }

int category_item_length(int view, int c, int e) {
  Descriptor* d = loaded(view);
  if (!d) return 0;
  if (d->from_index) {
    // The record caches know the length.
    int32_t rec = record_of(d, c, e);
    return load_db_record(rec) ? cached_length(rec) : 0;
  }
  const char* s = entry_column(d, c, e, 5);
  int v = s ? to_int(s) : 0;
  return v > 0 ? v : 0;
}

int category_find_prefix(int view, const char* text, int* category) {
  Descriptor* d = loaded(view);
  if (!d || !text) return 0;
  int count = static_cast<int>(d->sizes.size());
  if (d->from_index) {
    int letter = tolower(static_cast<unsigned char>(text[0]));
    if (letter < 'a' || letter > 'z') return 0;
    int32_t c = d->alpha[letter - 'a'];
    if (c < 1 || c > count) return 0;
    if (category) *category = c;
    return 1;
  }
  size_t n = strlen(text);
  int matches = 0;
  for (int c = 1; c <= count; ++c) {
    int cmp = strncasecmp(raw_name(d, c), text, n);
    if (cmp < 0) continue;
    if (cmp > 0) break;
    if (matches++ == 0 && category) *category = c;
  }
  return matches;
}

bool album_of_path(const char* path, int* album, int* entry) {
  Descriptor* d = loaded(VIEW_ALBUMS);
  if (!d || d->from_index || !path) return false;
  int count = static_cast<int>(d->sizes.size());
  for (int c = 1; c <= count; ++c) {
    for (int e = 1; e <= d->sizes[static_cast<size_t>(c - 1)]; ++e) {
      const char* p = entry_column(d, c, e, 0);
      if (p && strcasecmp(p, path) == 0) {
        if (album) *album = c;
        if (entry) *entry = e;
        return true;
      }
    }
  }
  return false;
}

bool map_position(int from, int disc, int track, int to, int* out_disc, int* out_track) {
  if (!out_disc || !out_track) return false;
  if (from == to) {
    *out_disc = disc;
    *out_track = track;
    return true;
  }
  if (from < VIEW_PLAYLISTS || from > VIEW_ALBUMS || to < VIEW_PLAYLISTS || to > VIEW_ALBUMS)
    return false;
  if (disc < 1 || track < 1) {
    *out_disc = 1;
    *out_track = 1;
    return true;
  }
  if (!db_indexed()) return map_by_path(from, disc, track, to, out_disc, out_track);
  int32_t rec = 0;
  if (from == VIEW_PLAYLISTS) {
    const char* file;
    if (!disc_track(disc, track, &file, &rec)) rec = 0;
  } else {
    Descriptor* d = loaded(from);
    if (d->from_index) rec = record_of(d, disc, track);
  }
  if (rec < 1) return false;
  // A position the record does not have (tracks.dat missing or short) is
  // not found either.
  return db_record_position(rec, to, out_disc, out_track);
}

const char* alpha_prompt_file(int saved_view, int disc, int track) {
  static char path[PATH_SIZE];
  if (saved_view == VIEW_ALBUMS) {
    spoken_name_path(category_item(VIEW_ALBUMS, disc, track, 2), path, sizeof path);
  } else {
    snprintf(path, sizeof path, "/dos/tts/%c.alpha.wav", static_cast<char>(track));
  }
  return path;
}

const char* category_track_title(int view, int c, int e) {
  static char title[PATH_SIZE];
  snprintf(title, sizeof title, "%s", category_item_path(view, c, e));
  char* dot = strrchr(title, '.');
  if (dot) *dot = '\0';
  char* slash = strrchr(title, '/');
  return slash ? slash + 1 : title;
}
