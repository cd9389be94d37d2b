#include "tools/quillib/tag_scan.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <vector>

#include <taglib/fileref.h>
#include <taglib/tag.h>

namespace fs = std::filesystem;

namespace {

bool is_audio(const fs::path& p) {
  std::string ext = p.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  static const char* const KNOWN[] = {".mp3", ".ogg", ".flac", ".wav", ".m4a", ".wma", ".aac", ".opus"};
  for (const char* k : KNOWN)
    if (ext == k) return true;
  return false;
}

void read_tags(const fs::path& file, LibTrack* t) {
  TagLib::FileRef f(file.c_str());
  if (f.isNull()) return;
  if (TagLib::Tag* tag = f.tag()) {
    if (!tag->title().isEmpty()) t->title = tag->title().to8Bit(true);
    if (!tag->artist().isEmpty()) t->artist = tag->artist().to8Bit(true);
    if (!tag->album().isEmpty()) t->album = tag->album().to8Bit(true);
    if (!tag->genre().isEmpty()) t->genre = tag->genre().to8Bit(true);
    if (tag->track() > 0) t->number = static_cast<int>(tag->track());
  }
  if (TagLib::AudioProperties* ap = f.audioProperties()) t->length = ap->lengthInSeconds();
}

}  // namespace

void names_from_path(const std::string& relative_path, LibTrack* t) {
  fs::path p(relative_path);
  std::string stem = p.stem().string();
  size_t digits = 0;
  while (digits < stem.size() && std::isdigit(static_cast<unsigned char>(stem[digits]))) ++digits;
  if (digits > 0 && digits < stem.size()) {
    t->number = std::stoi(stem.substr(0, std::min<size_t>(digits, 6)));
    size_t rest = stem.find_first_not_of(" -._", digits);
    t->title = rest == std::string::npos ? stem : stem.substr(rest);
  } else {
    t->title = stem;
  }
  fs::path album = p.parent_path();
  if (!album.empty()) t->album = album.filename().string();
  if (!album.parent_path().empty()) t->artist = album.parent_path().filename().string();
}

bool scan_music_folder(const std::string& folder, const std::string& device_prefix,
                       LibraryPlan* plan, std::string* error) {
  std::error_code ec;
  std::vector<fs::path> files;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file() && is_audio(it->path())) files.push_back(it->path());
  if (ec) {
    *error = "cannot read " + folder + ": " + ec.message();
    return false;
  }
  std::sort(files.begin(), files.end());
  std::string prefix = device_prefix;
  while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  for (const fs::path& f : files) {
    std::string rel = fs::relative(f, folder).generic_string();
    LibTrack t;
    t.path = prefix + "/" + rel;
    names_from_path(rel, &t);
    read_tags(f, &t);
    plan->tracks.push_back(t);
  }
  return true;
}
