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

FILE* open_settings(const char* path) {
  if (const Pinned* p = find_pinned(path)) {
    // fmemopen refuses a zero size in some C libraries; an empty copy
    // reads as an empty file either way.
    static char empty[1] = "";
    if (p->content.empty()) return fmemopen(empty, 1, "r");
    return fmemopen(const_cast<char*>(p->content.data()), p->content.size(), "r");
  }
  // A link, FIFO, device or oversized file reads as a missing file.
  return safe_fopen_told(path, CAP_SETTINGS, "ini_get");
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
// line_value) to `line_fn` until it returns false. false when the file
// cannot be opened.
template <typename LineFn>
bool walk_file(const char* path, const char* section, LineFn line_fn) {
  FILE* f = open_settings(path);
  if (!f) return false;
  char line[LINE_SIZE];
  char current[KEY_PART] = "";
  char part[KEY_PART];
  while (fgets(line, sizeof line, f)) {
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
  fclose(f);
  return true;
}

// Reads the file; 0 found, -1 cannot open, -2 no match.
int read_file(const char* path, const char* section, const char* key, char* value) {
  int result = -2;
  bool opened = walk_file(path, section, [&](const char* part, const char* rest) {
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

bool ini_read_keys(const char* path, const char* section, const char* prefix,
                   std::map<std::string, std::string>* out) {
  out->clear();
  size_t n = strlen(prefix);
  char value[INI_VALUE_SIZE];
  return walk_file(path, section, [&](const char* part, const char* rest) {
    // The first line of a key wins, as for ini_get.
    if (strncmp(part, prefix, n) != 0 || out->count(part)) return true;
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
