// The settings reader: key=value lines, optionally under [section] headers,
// answered one key at a time through a small per-process cache.
#pragma once

#include <map>
#include <string>

constexpr int INI_VALUE_SIZE = 512;  // callers' value buffers hold at least this

// The settings file of both daemons.
constexpr const char* SETTINGS_FILE = "/dos/quilrig.ini";

// Finds `key` (in `section`, or in any section when null) in the file at the
// device path `path`, copying its value into `value`.
//   0  found;
//  -1  path is null (flushes the cache) or the file cannot be opened;
//  -2  no line matched (`value` keeps what it held).
// `value` must hold a NUL-terminated text of at most 511 characters on entry.
int ini_get(const char* path, const char* section, const char* key, char* value);

// Reads the file once and collects every key of `section` (every section
// when null) for which `wanted` holds, with the value ini_get would give
// for it (the first line of a key wins), so that a caller that needs many
// keys of one family (a script, a menu tree) reads the file once instead
// of once per key. Bypasses the cache. false when the file cannot be
// opened (`out` is then empty).
bool ini_read_keys(const char* path, const char* section, bool (*wanted)(const char* key),
                   std::map<std::string, std::string>* out);

// The yes/no rule: "true", "on", or a base-10 number other than 0.
bool ini_value_is_set(const char* value);

// A yes/no setting: false when missing.
bool ini_get_flag(const char* path, const char* section, const char* key);

// Forgets every remembered answer.
inline void ini_flush() { ini_get(nullptr, nullptr, nullptr, nullptr); }

// Forgets the remembered answers of every file whose device path starts
// with `prefix` (a folder such as "/dos/data/").
void ini_forget_under(const char* prefix);

// From now on every lookup in the file at the device path `path` reads
// `content` (the bytes of that file that passed their signature check)
// instead of the drive; a later call replaces the copy. Survives ini_flush.
void ini_pin(const char* path, const std::string& content);
// Reads the drive again for `path`.
void ini_unpin(const char* path);
