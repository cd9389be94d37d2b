/*
 * Turns a walked music folder into library tracks and a report. scan_music_folder lists the files
 * with walk_music_folder, probes each with probe_track and moves the unplayable ones to the
 * left-out list. For each of the rest it builds a track from its path names, then its tags through
 * read_tags, then the probed length. The report gathers the left-out files, sorted by path, and
 * notes, which print_scan_report and left_out_summary present.
 */
#include "tools/quillib/tag_scan.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include <taglib/fileref.h>
#include <taglib/infotag.h>
#include <taglib/tag.h>
#include <taglib/tpropertymap.h>
#include <taglib/wavfile.h>

#include "tools/quillib/file_names.h"
#include "tools/quillib/text.h"
#include "tools/quillib/track_probe.h"

namespace fs = std::filesystem;

namespace {

// to8Bit(true) gives UTF-8, which tidy_text then cleans.
std::string utf8(const TagLib::String& s) { return tidy_text(s.to8Bit(true)); }

// The first value of the first of `keys` that the file holds, tidied.
std::string first_value(const TagLib::PropertyMap& props, std::initializer_list<const char*> keys) {
  // Keys are tried in the order given and blank values are skipped, so an ALBUMARTIST holding only
  // an empty value falls through to ALBUM ARTIST.
  for (const char* k : keys) {
    auto it = props.find(k);
    if (it == props.end()) continue;
    for (const TagLib::String& v : it->second) {
      std::string s = utf8(v);
      if (!s.empty()) return s;
    }
  }
  return "";
}

// Blank values never overwrite, so each later source fills in only what it holds, over the names
// taken from the path.
void set_if(std::string* field, const std::string& value) {
  if (!value.empty()) *field = value;
}

bool is_yes(const std::string& v) { return v == "1" || v == "true" || v == "True" || v == "yes"; }

std::string folder_of(const std::string& rel) {
  size_t slash = rel.rfind('/');
  return slash == std::string::npos ? "" : rel.substr(0, slash);
}

std::string stem_of(const std::string& rel) { return fs::path(rel).stem().string(); }

}  // namespace

void read_tags(const std::string& path, LibTrack* t) {
  // false: audio properties are not read, because the length comes from the probe.
  TagLib::FileRef f(path.c_str(), false);
  // A file TagLib cannot open keeps the names taken from its path.
  if (f.isNull()) return;
  // Field by field, from the first tag that holds it in TagLib's order
  // (ID3v2, APE, ID3v1; Vorbis comments), and for WAV from the RIFF INFO
  // chunk where those hold nothing: it is read first, the others over it.
  if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(f.file())) {
    if (wav->hasInfoTag()) {
      TagLib::RIFF::Info::Tag* info = wav->InfoTag();
      set_if(&t->title, utf8(info->title()));
      set_if(&t->artist, utf8(info->artist()));
      set_if(&t->album, utf8(info->album()));
      set_if(&t->genre, utf8(info->genre()));
      if (info->track() > 0) t->number = static_cast<int>(info->track());
    }
  }
  if (TagLib::Tag* tag = f.tag()) {
    set_if(&t->title, utf8(tag->title()));
    set_if(&t->artist, utf8(tag->artist()));
    set_if(&t->album, utf8(tag->album()));
    set_if(&t->genre, utf8(tag->genre()));
    if (tag->track() > 0) t->number = static_cast<int>(tag->track());
  }
  // The property map keeps several values apart where the fields above
  // join them with blanks ("Rock Pop"): the first value is the one.
  TagLib::PropertyMap props = f.file()->properties();
  set_if(&t->title, first_value(props, {"TITLE"}));
  set_if(&t->artist, first_value(props, {"ARTIST"}));
  set_if(&t->album, first_value(props, {"ALBUM"}));
  set_if(&t->genre, first_value(props, {"GENRE"}));
  set_if(&t->album_artist, first_value(props, {"ALBUMARTIST", "ALBUM ARTIST"}));
  // Always set: a file without COMPILATION, or with any value other than 1, true, True or yes, is
  // not a compilation.
  t->compilation = is_yes(first_value(props, {"COMPILATION"}));
}

bool scan_music_folder(const std::string& folder, const std::string& device_prefix, const ScanOptions& options,
                       LibraryPlan* plan, ScanReport* report, std::string* error) {
  std::string prefix = device_prefix;
  while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  WalkOptions w;
  w.follow_links = options.follow_links;
  w.skip = options.skip;
  w.device_prefix = prefix;
  FolderListing listing;
  if (!walk_music_folder(folder, w, &listing, error)) return false;
  report->not_music += listing.not_music;

  struct Playable {
    // Points into listing.files, which lives until the function returns.
    const FolderFile* file;
    TrackProbe probe;
  };
  std::vector<Playable> playable;
  std::vector<LeftOut> left_out = listing.left_out;
  for (const FolderFile& f : listing.files) {
    TrackProbe p = probe_track(f.source);
    if (p.plays)
      playable.push_back({&f, p});
    else
      left_out.push_back({f.relative, LeftOutReason::cannot_play, "the player cannot play it (" + p.why + ")"});
  }
  // Whether each folder numbers its files, from the names that play.
  std::map<std::string, std::vector<std::string>> stems;
  for (const Playable& p : playable) stems[folder_of(p.file->relative)].push_back(stem_of(p.file->relative));
  std::map<std::string, bool> numbered;
  // Decided per folder from the stems of its playable files only, so unplayable files do not sway
  // it.
  for (const auto& s : stems) numbered[s.first] = folder_numbers_its_files(s.second);

  std::set<std::string> tts_folders;
  for (const Playable& p : playable) {
    const std::string& rel = p.file->relative;
    LibTrack t;
    t.path = prefix + "/" + rel;
    // names_from_path uses the folder's numbering decision, and the tags read next replace its
    // names wherever they hold any.
    names_from_path(rel, numbered[folder_of(rel)], &t);
    read_tags(p.file->source, &t);
    t.length = p.probe.seconds;
    if (!p.probe.note.empty()) report->notes.push_back(rel + ": " + p.probe.note);
    // The box keeps its voice prompts in folders named tts and leaves any
    // path through one out of its category views.
    if (t.path.find("/tts/") != std::string::npos && tts_folders.insert(folder_of(t.path)).second)
      report->notes.push_back(folder_of(t.path) + ": in a folder named tts, which the box leaves out of "
                              "its artist, album and genre views (they still play as discs); rename "
                              "the folder to have them there");
    plan->tracks.push_back(t);
  }
  // Sorted by path after the walk's entries are joined with the unplayable ones, so the report
  // lists both in one order.
  std::sort(left_out.begin(), left_out.end(), [](const LeftOut& a, const LeftOut& b) { return a.path < b.path; });
  // Appended, not replaced, so a single report can gather several scans.
  report->left_out.insert(report->left_out.end(), left_out.begin(), left_out.end());
  return true;
}

void print_scan_report(const ScanReport& report) {
  for (const LeftOut& l : report.left_out) fprintf(stderr, "quillib: left out %s: %s\n", l.path.c_str(), l.detail.c_str());
  for (const std::string& n : report.notes) fprintf(stderr, "quillib: note: %s\n", n.c_str());
}

std::string left_out_summary(const ScanReport& report) {
  if (report.left_out.empty()) return "";
  std::map<std::string, size_t> by;
  // Grouped by label in a map, so the parts come in the alphabetical order of the labels; two
  // unplayable files and one bad name, for example, make two parts with their counts.
  for (const LeftOut& l : report.left_out) ++by[left_out_label(l.reason)];
  std::string parts;
  for (const auto& b : by) parts += (parts.empty() ? "" : ", ") + b.first + ": " + std::to_string(b.second);
  return count_of(report.left_out.size(), "file", "files") + " left out (" + parts + ")";
}
