#include "common/settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

#include "common/drive_limits.h"
#include "common/safe_file.h"

namespace {

constexpr int FILE_SLOTS = 10;
constexpr int ANSWER_SLOTS = 10;
constexpr size_t KEY_PART = 128;
constexpr int LINE_SIZE = 512;

struct Answer {
  bool used = false;
  bool has_section = false;
  std::string section;
  std::string key;
  std::string value;
  int result = 0;
};

struct FileSlot {
  bool used = false;
  std::string path;
  Answer answers[ANSWER_SLOTS];
};

struct Cache {
  FileSlot files[FILE_SLOTS];
};

// Lives for the whole process; a flush replaces it with an empty one.
Cache& cache() {
  static Cache c;
  return c;
}

// Files whose verified content stands in for the drive.
struct Pinned {
  std::string path;
  std::string content;
};

std::vector<Pinned>& pinned() {
  static std::vector<Pinned> p;
  return p;
}

const Pinned* find_pinned(const char* path) {
  for (const Pinned& p : pinned())
    if (p.path == path) return &p;
  return nullptr;
}

// The whole file: its pinned copy (not copied again), or the drive's bytes
// read into `storage`. null when it cannot be read: a link, FIFO, device or
// oversized file reads as a missing file.
const std::string* read_settings(const char* path, std::string* storage) {
  if (const Pinned* p = find_pinned(path)) return &p->content;
  FILE* f = safe_fopen_told(path, CAP_SETTINGS, "ini_get");
  if (!f) return nullptr;
  std::string* out = storage;
  out->clear();
  char buf[16384];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
  fclose(f);
  return out;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

FileSlot* find_file(const char* path) {
  for (FileSlot& f : cache().files)
    if (f.used && strcasecmp(f.path.c_str(), path) == 0) return &f;
  return nullptr;
}

bool same_section(const Answer& a, const char* section) {
  if (!a.has_section || !section) return !a.has_section && !section;
  return strcasecmp(a.section.c_str(), section) == 0;
}

const Answer* lookup(const char* path, const char* section, const char* key) {
  FileSlot* f = find_file(path);
  if (!f) return nullptr;
  for (const Answer& a : f->answers)
    if (a.used && strcasecmp(a.key.c_str(), key) == 0 && same_section(a, section)) return &a;
  return nullptr;
}

void remember(const char* path, const char* section, const char* key, const char* value,
              int result) {
  FileSlot* f = find_file(path);
  if (!f) {
    for (FileSlot& slot : cache().files) {
      if (!slot.used) {
        slot.used = true;
        slot.path = path;
        f = &slot;
        break;
      }
    }
  }
  if (!f) return;
  for (Answer& a : f->answers) {
    if (a.used) continue;
    a.used = true;
    a.has_section = section != nullptr;
    a.section = section ? section : "";
    a.key = key;
    a.value = value;
    a.result = result;
    return;
  }
}

void copy_value(char* value, const char* text) {
  snprintf(value, INI_VALUE_SIZE, "%s", text);
}

// The key part of a line, trimmed, into a 128-byte buffer. Returns where
// the key part ends in the line (at its '=' or the end).
const char* key_part(const char* line, char (&out)[KEY_PART]) {
  const char* end = strchr(line, '=');
  if (!end) end = line + strlen(line);
  size_t len = static_cast<size_t>(end - line);
  if (len >= KEY_PART) len = KEY_PART - 1;
  memcpy(out, line, len);
  out[len] = '\0';
  size_t start = 0;
  while (out[start] && is_blank(out[start])) ++start;
  if (start) memmove(out, out + start, strlen(out + start) + 1);
  size_t n = strlen(out);
  while (n > 0 && is_blank(out[n - 1])) out[--n] = '\0';
  return end;
}

// The value of a key line from the rest after its key part: separators
// skipped, trailing CR and LF cut.
void line_value(const char* rest, char* value) {
  while (*rest == ' ' || *rest == '=' || *rest == '\t' || *rest == '\r' || *rest == '\n') ++rest;
  copy_value(value, rest);
  size_t n = strlen(value);
  while (n > 0 && (value[n - 1] == '\r' || value[n - 1] == '\n')) value[--n] = '\0';
}

// Walks the key lines of `section` (every section when null) in file
// order, handing each one's key part and the rest of the line (for
// line_value) to `line_fn` until it returns false. With `first` other than
// NUL only key lines whose key begins with it are handed over (the others
// are passed over without being taken apart). false when the file cannot
// be opened.
template <typename LineFn>
bool walk_file(const char* path, const char* section, char first, LineFn line_fn) {
  std::string storage;
  const std::string* data = read_settings(path, &storage);
  if (!data) return false;
  char line[LINE_SIZE];
  char current[KEY_PART] = "";
  char part[KEY_PART];
  const char* p = data->data();
  const char* end = p + data->size();
  while (p < end) {
    // A line as fgets with LINE_SIZE bytes gives it: through its newline,
    // at most LINE_SIZE - 1 characters.
    size_t room = static_cast<size_t>(end - p) < LINE_SIZE - 1 ? static_cast<size_t>(end - p) : LINE_SIZE - 1;
    const char* nl = static_cast<const char*>(memchr(p, '\n', room));
    size_t len = nl ? static_cast<size_t>(nl - p) + 1 : room;
    if (first) {
      size_t i = 0;
      while (i < len && is_blank(p[i])) ++i;
      char c = i < len ? p[i] : '\0';
      if (c != '[' && c != first) {
        p += len;
        continue;
      }
    }
    memcpy(line, p, len);
    line[len] = '\0';
    p += len;
    const char* rest = key_part(line, part);
    size_t plen = strlen(part);
    if (part[0] == '[' && plen > 2) {
      memcpy(current, part + 1, plen - 2);
      current[plen - 2] = '\0';
      continue;
    }
    if (section && strcmp(section, current) != 0) continue;
    if (!line_fn(part, rest)) break;
  }
  return true;
}

// Reads the file; 0 found, -1 cannot open, -2 no match.
int read_file(const char* path, const char* section, const char* key, char* value) {
  int result = -2;
  bool opened = walk_file(path, section, key[0], [&](const char* part, const char* rest) {
    if (strncmp(part, key, KEY_PART) != 0) return true;
    line_value(rest, value);
    result = 0;
    return false;
  });
  return opened ? result : -1;
}

}  // namespace

int ini_get(const char* path, const char* section, const char* key, char* value) {
  if (!path) {
    cache() = Cache();
    return -1;
  }
  if (const Answer* a = lookup(path, section, key)) {
    copy_value(value, a->value.c_str());
    return a->result;
  }
  int result = read_file(path, section, key, value);
  remember(path, section, key, value, result);
  return result;
}

void ini_forget_under(const char* prefix) {
  size_t n = strlen(prefix);
  for (FileSlot& f : cache().files)
    if (f.used && strncasecmp(f.path.c_str(), prefix, n) == 0) f = FileSlot();
}

void ini_pin(const char* path, const std::string& content) {
  ini_unpin(path);
  pinned().push_back(Pinned{path, content});
}

void ini_unpin(const char* path) {
  std::vector<Pinned>& p = pinned();
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i].path == path) {
      p.erase(p.begin() + static_cast<long>(i));
      break;
    }
  }
  // Answers remembered from the other source no longer hold.
  for (FileSlot& f : cache().files)
    if (f.used && f.path == path) f = FileSlot();
}

bool ini_read_keys(const char* path, const char* section, bool (*wanted)(const char* key),
                   std::map<std::string, std::string>* out) {
  out->clear();
  char value[INI_VALUE_SIZE];
  return walk_file(path, section, '\0', [&](const char* part, const char* rest) {
    // The first line of a key wins, as for ini_get.
    if (!wanted(part) || out->count(part)) return true;
    line_value(rest, value);
    out->emplace(part, value);
    return true;
  });
}

bool ini_value_is_set(const char* value) {
  if (!value) return false;
  if (strcmp(value, "true") == 0 || strcmp(value, "on") == 0) return true;
  return strtol(value, nullptr, 10) != 0;
}

bool ini_get_flag(const char* path, const char* section, const char* key) {
  char value[INI_VALUE_SIZE] = "";
  return ini_get(path, section, key, value) == 0 && ini_value_is_set(value);
}
