#include "tools/quillib/drive.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tools/quillib/builder.h"
#include "tools/quillib/rig_settings.h"
#include "tools/quillib/tag_scan.h"
#include "tools/quillib/text.h"
#include "tools/quillib/track_list.h"
#include "tools/quilsign/signer.h"

namespace fs = std::filesystem;

namespace {

// The ids under which the key file records its key.
constexpr uint32_t KEYFILE_ID_A = 7;
constexpr uint32_t KEYFILE_ID_B = 9;

const char PROGRAM_TABLE[] =
    "player.mp3=/dos/tunr\nplayer.wav=/dos/tunr\nplayer.ogg=/dos/tunr\nplayer.flac=/dos/tunr\n"
    "player.opus=/dos/tunr\nplayer.none=/dos/tunr\n";

// Compared a block at a time, so a file of any size costs little memory.
constexpr size_t COMPARE_BLOCK = 64 * 1024;

int fail(const std::string& message) {
  fprintf(stderr, "quillib: %s\n", message.c_str());
  return 1;
}

bool read_bytes(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// A PEM file that holds a private key (a public half alone signs nothing).
bool has_private_half(const std::string& pem) {
  std::string text;
  return read_bytes(pem, &text) && text.find("PRIVATE KEY-----") != std::string::npos;
}


bool write_bytes(const std::string& path, const std::string& content, mode_t mode) {
  {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << content;
    f.close();
    if (!f) return false;
  }
  return chmod(path.c_str(), mode) == 0;
}

// Reads up to `n` bytes; fewer only at the end or on an error.
size_t read_block(std::ifstream& in, char* buf, size_t n) {
  in.read(buf, static_cast<std::streamsize>(n));
  return static_cast<size_t>(in.gcount());
}

// Whether two files hold the same bytes; false also when one cannot be read.
bool same_files(const std::string& a, const std::string& b) {
  std::error_code ec1, ec2;
  if (fs::file_size(a, ec1) != fs::file_size(b, ec2) || ec1 || ec2) return false;
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  if (!x || !y) return false;
  std::vector<char> p(COMPARE_BLOCK), q(COMPARE_BLOCK);
  for (;;) {
    size_t n = read_block(x, p.data(), p.size());
    if (read_block(y, q.data(), q.size()) != n || memcmp(p.data(), q.data(), n) != 0) return false;
    if (n < p.size()) return x.eof() && y.eof();
  }
}

// Whether the file at `path` holds exactly `content`.
bool file_holds(const std::string& path, const std::string& content) {
  std::error_code ec;
  if (fs::file_size(path, ec) != content.size() || ec) return false;
  std::ifstream in(path, std::ios::binary);
  std::vector<char> buf(COMPARE_BLOCK);
  for (size_t at = 0; at < content.size();) {
    size_t n = read_block(in, buf.data(), std::min(buf.size(), content.size() - at));
    if (n == 0 || memcmp(buf.data(), content.data() + at, n) != 0) return false;
    at += n;
  }
  return true;
}

// What the drive command does with a file that is there already.
enum class Existing {
  keep_and_tell,  // a different one is the user's: left alone, with a line
  keep,           // the box writes it (its error logs): left alone silently
};

// Puts `content` at `path` unless a file is there. A file with the same
// bytes counts as written (it is signed again); a different one is left
// alone. 1 written, 0 left alone, -1 failed.
int put_file(const std::string& path, const std::string& content, mode_t mode, Existing existing) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(path, ec))) {
    if (existing == Existing::keep) return 0;
    if (file_holds(path, content)) return 1;
    fprintf(stderr, "quillib: kept %s (it differs from what the drive command writes; remove it "
                    "to have it replaced)\n", path.c_str());
    return 0;
  }
  return write_bytes(path, content, mode) ? 1 : -1;
}

// What became of the music files on the drive.
struct CopyCounts {
  size_t copied = 0;
  size_t there = 0;  // the same file was there
  size_t kept = 0;   // a different file was there and stays
};

// Copies a music file onto the drive unless the same file is there.
bool copy_music(const fs::path& from, const fs::path& to, CopyCounts* counts) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(to, ec))) {
    if (same_files(from.string(), to.string())) {
      ++counts->there;
    } else {
      fprintf(stderr, "quillib: kept %s (it differs from %s)\n", to.c_str(), from.c_str());
      ++counts->kept;
    }
    return true;
  }
  fs::create_directories(to.parent_path(), ec);
  if (!fs::copy_file(from, to, ec)) {
    fprintf(stderr, "quillib: cannot copy %s to %s: %s\n", from.c_str(), to.c_str(), ec.message().c_str());
    return false;
  }
  ++counts->copied;
  return true;
}

std::string self_dir() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  buf[n] = '\0';
  return fs::path(buf).parent_path().string();
}

// Where `inner` lies within `outer` ("" for outer itself); false when not
// inside.
bool relative_inside(const fs::path& outer, const fs::path& inner, std::string* rel) {
  auto o = outer.begin(), i = inner.begin();
  for (; o != outer.end(); ++o, ++i)
    if (i == inner.end() || *o != *i) return false;
  fs::path r;
  for (; i != inner.end(); ++i) r /= *i;
  *rel = r.generic_string();
  return true;
}

}  // namespace

std::string default_player() {
  std::string dir = self_dir();
  if (dir.empty()) return "";
  for (const char* p : {"/../quilplay/quilplay", "/../simplayer/simplayer"})
    if (access((dir + p).c_str(), X_OK) == 0) return fs::weakly_canonical(dir + p).string();
  return "";
}

int make_drive(const DriveOptions& o) {
  std::error_code ec;
  if (!fs::is_directory(o.music, ec)) return fail("no folder of music at " + o.music);
  fs::path out(o.out);
  if (!fs::exists(out, ec)) {
    fs::path parent = fs::absolute(out, ec).parent_path();
    if (!fs::is_directory(parent, ec))
      return fail("the folder " + parent.string() + " does not exist (--out makes only its last folder)");
    if (mkdir(out.c_str(), 0755) != 0) return fail("cannot make " + out.string() + ": " + strerror(errno));
  } else if (!fs::is_directory(out, ec)) {
    return fail(out.string() + " is not a folder");
  }
  std::string player = o.player.empty() ? default_player() : o.player;
  if (player.empty() || access(player.c_str(), X_OK) != 0)
    return fail("no player program" + (player.empty() ? std::string() : " at " + player) +
                " (give one with --player)");
  std::string key = o.key.empty() ? default_key_path() : o.key;
  std::string record_key = !o.keyfile_key.empty() ? o.keyfile_key
                           : !o.key.empty()        ? o.key
                                                   : fs::path(key).parent_path().string() + "/dev-keyfile-key.pem";

  // The music: used where it is when it lies on the drive, else copied to
  // /dos/music.
  fs::path music = fs::canonical(o.music, ec), drive = fs::canonical(out, ec);
  std::string rel;
  LibraryPlan plan;
  ScanReport report;
  std::string error;
  ScanOptions scan;
  const bool on_drive = relative_inside(drive, music, &rel);
  if (on_drive) {
    if (rel.empty()) return fail("the music must be in a folder of the drive, not the drive itself");
    // The box opens no links on its drive.
    scan.follow_links = false;
    if (!scan_music_folder(music.string(), "/dos/" + rel, scan, &plan, &report, &error)) return fail(error);
  } else {
    // A drive inside the music folder is not music.
    scan.skip = drive.string();
    if (!scan_music_folder(music.string(), "/dos/music", scan, &plan, &report, &error)) return fail(error);
  }
  print_scan_report(report);
  if (plan.tracks.empty()) {
    std::string why = left_out_summary(report);
    return fail("no music that the player can play under " + o.music + (why.empty() ? "" : ": " + why));
  }
  CopyCounts copies;
  if (!on_drive) {
    for (const LibTrack& t : plan.tracks) {
      std::string within = t.path.substr(strlen("/dos/music/"));
      if (!copy_music(music / within, drive / "music" / within, &copies)) return 1;
    }
  }
  playlists_by_album(&plan);
  plan.profile = o.profile;

  // Each kind of file with the key it needs: the track lists with the key
  // recorded in the key file (the kind of key a PC keeps), when its private
  // half is at hand; the key file, the program table and the player with
  // the built-in key.
  BuildOptions b;
  b.key_path = key;
  if (has_private_half(record_key)) {
    b.key_path = record_key;
    b.key_ref.source = 1;
    b.key_ref.id_a = KEYFILE_ID_A;
    b.key_ref.id_b = KEYFILE_ID_B;
  }
  b.write_index = o.write_index;
  b.activate = o.activate;
  BuildSummary summary;
  if (!build_library(plan, drive.string(), b, &error, &summary)) return fail(error);

  // The key file, the program table, the player, the settings.
  std::vector<std::string> to_sign;
  SignerKey* rk = signer_load_key(record_key, &error);
  if (!rk) return fail(error);
  RsaPublicKey pub;
  bool have_pub = signer_public_key(rk, &pub);
  signer_free_key(rk);
  if (!have_pub) return fail("cannot read the public key of " + record_key);
  std::vector<unsigned char> record = signer_key_record(pub, KEYFILE_ID_A, KEYFILE_ID_B);
  std::string player_bytes;
  if (!read_bytes(player, &player_bytes)) return fail("cannot read " + player);
  struct Item {
    const char* name;
    std::string content;
    mode_t mode;
    bool sign;
    Existing existing;
  } items[] = {
      {"pkeys2.e", std::string(record.begin(), record.end()), 0644, true, Existing::keep_and_tell},
      {"exec.ini", PROGRAM_TABLE, 0644, true, Existing::keep_and_tell},
      {"tunr", player_bytes, 0755, true, Existing::keep_and_tell},
      {"quilrig.ini", RIG_SETTINGS, 0644, false, Existing::keep_and_tell},
      // The daemons' error logs: whatever they hold is theirs.
      {"quildlog.log", "", 0644, false, Existing::keep},
      {"ucdlog.log", "", 0644, false, Existing::keep},
  };
  for (const Item& it : items) {
    std::string path = (drive / it.name).string();
    int r = put_file(path, it.content, it.mode, it.existing);
    if (r < 0) return fail("cannot write " + path);
    if (r > 0 && it.sign) to_sign.push_back(path);
  }
  if (!sign_files(to_sign, key, &error)) return fail(error);

  std::string listed = count_of(plan.tracks.size(), "track", "tracks") + " listed";
  std::string left = left_out_summary(report);
  if (!left.empty()) listed += ", " + left;
  if (!on_drive) {
    listed += ", " + std::to_string(copies.copied) + " copied";
    if (copies.there) listed += ", " + std::to_string(copies.there) + " already there";
    if (copies.kept) listed += ", " + count_of(copies.kept, "kept as it was", "kept as they were");
  }
  if (report.not_music) listed += "; " + count_of(report.not_music, "other file", "other files") + " not music";
  printf("quillib: %s\n", listed.c_str());
  printf("quillib: drive %s: %s in %s (profile %s); %s in the database\n", drive.c_str(),
         count_of(plan.tracks.size(), "track", "tracks").c_str(),
         count_of(plan.playlists.size(), "playlist", "playlists").c_str(), o.profile.c_str(),
         count_of(summary.db_tracks, "track", "tracks").c_str());
  printf("quillib: player %s as /dos/tunr, signed with %s\n", player.c_str(), key.c_str());
  if (!o.key.empty())
    printf("quillib: the daemons accept it only when built with that key's public half "
           "(quilsign provision --key KEY --out FILE; cmake -DQUIL_PROVISION_KEYS=FILE)\n");
  return 0;
}
