/*
 * Walks a music folder recursively and sorts each entry into files kept for the library or entries
 * left out with a reason and a detail. Hidden folders and the skip folder are not entered. Covers,
 * notes and lists, known by name or extension, are only counted. Links are refused unless
 * following is asked for, and then only links to files inside the folder are kept. Names FAT
 * refuses, tabs or line ends, and device paths over MAX_PATH_BYTES are left out. Afterwards, kept
 * files are sorted by path, case-only duplicates after the first are dropped, and the left-out
 * list is sorted by path.
 */
#include "tools/quillib/music_folder.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <unistd.h>

#include "tools/quillib/limits.h"

namespace fs = std::filesystem;

namespace {

// Files that come with music and are not music: covers, notes, lists,
// rips' logs and checksums. They are passed over without a word.
const char* const NOT_MUSIC[] = {
    ".jpg", ".jpeg", ".png", ".gif", ".bmp", ".webp", ".tif", ".tiff", ".ico", ".svg",
    ".txt", ".nfo", ".pdf", ".md", ".rtf", ".doc", ".docx", ".htm", ".html", ".url",
    ".log", ".cue", ".m3u", ".m3u8", ".pls", ".xspf", ".wpl", ".sfv", ".md5", ".sha1",
    ".ffp", ".accurip", ".lrc", ".db", ".ini", ".xml", ".json",
};

bool not_music(const fs::path& p) {
  std::string name = p.filename().string();
  // Hidden files without another dot (".DS_Store", ".directory") are a
  // system's notes; "._01 Song.mp3" is tried like any file and reported.
  if (!name.empty() && name[0] == '.' && name.find('.', 1) == std::string::npos) return true;
  if (name == "Thumbs.db" || name == "desktop.ini") return true;
  std::string ext = p.extension().string();
  // The extension is lowered first, so ".JPG" matches ".jpg".
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* k : NOT_MUSIC)
    if (ext == k) return true;
  return false;
}

// True when outer's components are a prefix of inner's. The caller passes canonical paths, so
// components compare directly.
bool inside(const fs::path& outer, const fs::path& inner) {
  auto o = outer.begin(), i = inner.begin();
  for (; o != outer.end(); ++o, ++i)
    if (i == inner.end() || *o != *i) return false;
  return true;
}

// Only ASCII letters are folded, so "É" and "é" count as different.
std::string ascii_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// True when every folder and file name of a relative path fits a FAT
// stick's long names: none of the characters FAT refuses (their length
// fits already: a name here has at most 255 bytes, FAT holds 255
// characters). The first that does not goes to *bad.
bool fat_path(const std::string& rel, std::string* bad) {
  size_t start = 0;
  // When end reaches size, start becomes size + 1 and ends the loop. An empty part, as after a
  // trailing '/', refuses nothing.
  while (start <= rel.size()) {
    size_t end = rel.find('/', start);
    if (end == std::string::npos) end = rel.size();
    std::string part = rel.substr(start, end - start);
    bool refused = false;
    for (unsigned char c : part)
      if (c < 0x20 || strchr("\"*:<>?\\|", c)) refused = true;
    if (refused) {
      *bad = part;
      return false;
    }
    start = end + 1;
  }
  return true;
}

}  // namespace

const char* left_out_label(LeftOutReason r) {
  switch (r) {
    case LeftOutReason::cannot_play: return "not playable";
    case LeftOutReason::link_out: return "link out of the music folder";
    case LeftOutReason::broken_link: return "broken link";
    case LeftOutReason::folder_link: return "link to a folder";
    case LeftOutReason::link_on_drive: return "link on the drive";
    case LeftOutReason::not_a_file: return "not a regular file";
    case LeftOutReason::bad_name: return "tab or line end in the name";
    case LeftOutReason::too_long: return "path too long";
    case LeftOutReason::fat_name: return "name a FAT stick cannot hold";
    case LeftOutReason::case_clash: return "same name as another but for case";
    case LeftOutReason::unreadable: return "cannot be read";
  }
  // Reached only for a value outside the enum's cases.
  return "?";
}

bool walk_music_folder(const std::string& folder, const WalkOptions& o, FolderListing* out,
                       std::string* error) {
  std::error_code ec;
  const fs::path root = fs::canonical(folder, ec);
  if (ec) {
    *error = "cannot read " + folder + ": " + ec.message();
    return false;
  }
  // weakly_canonical lets a skip folder that does not yet exist still compare against paths under
  // the canonical root. Its error is not checked; the iterator below resets ec.
  const fs::path skip = o.skip.empty() ? fs::path() : fs::weakly_canonical(o.skip, ec);
  std::string prefix = o.device_prefix;
  while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();

  auto leave = [&](const std::string& rel, LeftOutReason r, const std::string& detail) {
    out->left_out.push_back({rel, r, detail});
  };
  // With skip_permission_denied, an unreadable folder is passed over instead of ending the walk;
  // the access check below reports it.
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
  if (ec) {
    *error = "cannot read " + folder + ": " + ec.message();
    return false;
  }
  for (; it != end; it.increment(ec)) {
    // An error while advancing ends the whole walk with false.
    if (ec) {
      *error = "cannot read " + folder + ": " + ec.message();
      return false;
    }
    const fs::path& path = it->path();
    const std::string rel = path.lexically_relative(root).generic_string();
    // symlink_status looks at the link itself, so a link to a folder is not taken for a folder
    // here.
    fs::file_status link_status = it->symlink_status(ec);
    if (ec) {
      leave(rel, LeftOutReason::unreadable, ec.message());
      ec.clear();
      continue;
    }
    if (fs::is_directory(link_status)) {
      std::string name = path.filename().string();
      bool hidden = !name.empty() && name[0] == '.';
      if (hidden || (!skip.empty() && path == skip)) {
        // Keeps the iterator out of this folder; the walk goes on with its siblings.
        it.disable_recursion_pending();
      } else if (access(path.c_str(), R_OK | X_OK) != 0) {
        // Passed over by the walk: say so.
        leave(rel + "/", LeftOutReason::unreadable, "a folder that cannot be read");
      }
      if (hidden) {
        // A hidden folder's files are still counted as not music, though they are never walked as
        // entries.
        for (fs::recursive_directory_iterator h(path, ec), hend; !ec && h != hend; h.increment(ec))
          if (h->is_regular_file(ec)) ++out->not_music;
        ec.clear();
      }
      continue;
    }
    // This runs before the link checks, so a link named "cover.jpg" is only counted.
    if (not_music(path)) {
      ++out->not_music;
      continue;
    }
    if (fs::is_symlink(link_status)) {
      if (!o.follow_links) {
        leave(rel, LeftOutReason::link_on_drive, "a link, and the box opens no links: list its target instead");
        continue;
      }
      // canonical resolves the whole chain of links; a failure means the target is missing.
      fs::path target = fs::canonical(path, ec);
      if (ec) {
        leave(rel, LeftOutReason::broken_link, "a link to nothing (" + ec.message() + ")");
        ec.clear();
        continue;
      }
      if (!inside(root, target)) {
        leave(rel, LeftOutReason::link_out, "a link to " + target.string() + ", outside the music folder");
        continue;
      }
      if (fs::is_directory(target, ec)) {
        leave(rel, LeftOutReason::folder_link, "a link to a folder (only links to files are followed)");
        continue;
      }
    }
    // is_regular_file follows links, so a followed link to a file passes here, while devices,
    // pipes and sockets do not.
    if (!fs::is_regular_file(path, ec)) {
      leave(rel, LeftOutReason::not_a_file, "not a regular file");
      ec.clear();
      continue;
    }
    if (rel.find_first_of("\t\r\n") != std::string::npos) {
      leave(rel, LeftOutReason::bad_name, "its path holds a tab or a line end, which the box's lists cannot");
      continue;
    }
    std::string bad_part;
    if (!fat_path(rel, &bad_part)) {
      leave(rel, LeftOutReason::fat_name,
            "\"" + bad_part + "\" is no name a FAT stick can hold (it has one of \" * : < > ? \\ |)");
      continue;
    }
    // Prefix "/dos/music" and rel "A/b.mp3" give "/dos/music/A/b.mp3", whose size is checked
    // against 480.
    std::string device = prefix + "/" + rel;
    if (device.size() > MAX_PATH_BYTES) {
      leave(rel, LeftOutReason::too_long, "its path on the drive has " + std::to_string(device.size()) +
                                               " bytes; the box reads " + std::to_string(MAX_PATH_BYTES));
      continue;
    }
    out->files.push_back({rel, path.string()});
  }
  // Sorting first makes the kept file of a clash the first in byte order: "ABBA/x.mp3" stays and
  // "abba/x.mp3" is left out.
  std::sort(out->files.begin(), out->files.end(),
            [](const FolderFile& a, const FolderFile& b) { return a.relative < b.relative; });
  // A FAT stick finds names whatever their case, so it holds one file of
  // paths that differ only in case: the first in path order stays.
  std::map<std::string, std::string> seen;
  std::vector<FolderFile> kept;
  for (const FolderFile& f : out->files) {
    // emplace keeps the earlier entry, so ins.first->second names the path that stayed.
    auto ins = seen.emplace(ascii_lower(f.relative), f.relative);
    if (ins.second) {
      kept.push_back(f);
    } else {
      leave(f.relative, LeftOutReason::case_clash,
            "the same path as " + ins.first->second + " but for case; a FAT stick holds one of them");
    }
  }
  out->files.swap(kept);
  std::sort(out->left_out.begin(), out->left_out.end(),
            [](const LeftOut& a, const LeftOut& b) { return a.path < b.path; });
  return true;
}
