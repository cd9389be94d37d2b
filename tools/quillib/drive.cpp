#include "tools/quillib/drive.h"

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
#include "tools/quillib/tag_scan.h"
#include "tools/quillib/track_list.h"
#include "tools/quilsign/signer.h"

namespace fs = std::filesystem;

namespace {

const char PROGRAM_TABLE[] =
    "player.mp3=/dos/tunr\nplayer.wav=/dos/tunr\nplayer.ogg=/dos/tunr\nplayer.flac=/dos/tunr\n"
    "player.opus=/dos/tunr\nplayer.none=/dos/tunr\n";
const char SETTINGS[] =
    "; Settings of the player box. The daemons read these keys at start.\n"
    "announce=0\n";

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

bool write_bytes(const std::string& path, const std::string& content, mode_t mode) {
  {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << content;
    f.close();
    if (!f) return false;
  }
  return chmod(path.c_str(), mode) == 0;
}

// Puts `content` at `path` unless a file is there. A file with the same
// bytes counts as written (it is signed again); a different one is left
// alone. 1 written, 0 left alone, -1 failed.
int put_file(const std::string& path, const std::string& content, mode_t mode) {
  std::string there;
  if (read_bytes(path, &there)) {
    if (there == content) return 1;
    fprintf(stderr, "quillib: kept %s (it differs from what the drive command writes; remove it "
                    "to have it replaced)\n", path.c_str());
    return 0;
  }
  return write_bytes(path, content, mode) ? 1 : -1;
}

// Copies a music file onto the drive unless the same file is there.
bool copy_music(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  if (fs::exists(to, ec)) {
    std::string a, b;
    if (fs::file_size(from, ec) == fs::file_size(to, ec) && read_bytes(from, &a) && read_bytes(to, &b) &&
        a == b)
      return true;
    fprintf(stderr, "quillib: kept %s (it differs from %s)\n", to.c_str(), from.c_str());
    return true;
  }
  fs::create_directories(to.parent_path(), ec);
  if (!fs::copy_file(from, to, ec)) {
    fprintf(stderr, "quillib: cannot copy %s to %s: %s\n", from.c_str(), to.c_str(), ec.message().c_str());
    return false;
  }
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
  std::string error;
  if (relative_inside(drive, music, &rel)) {
    if (rel.empty()) return fail("the music must be in a folder of the drive, not the drive itself");
    if (!scan_music_folder(music.string(), "/dos/" + rel, &plan, &error)) return fail(error);
  } else {
    if (!scan_music_folder(music.string(), "/dos/music", &plan, &error)) return fail(error);
    for (const LibTrack& t : plan.tracks) {
      std::string within = t.path.substr(strlen("/dos/music/"));
      if (!copy_music(music / within, drive / "music" / within)) return 1;
    }
  }
  if (plan.tracks.empty()) return fail("no music files (mp3, ogg, flac, wav, m4a, wma, aac, opus) under " + o.music);
  playlists_by_album(&plan);
  plan.profile = o.profile;

  BuildOptions b;
  b.key_path = key;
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
  std::vector<unsigned char> record = signer_key_record(pub, 7, 9);
  std::string player_bytes;
  if (!read_bytes(player, &player_bytes)) return fail("cannot read " + player);
  struct Item {
    const char* name;
    std::string content;
    mode_t mode;
    bool sign;
  } items[] = {
      {"pkeys2.e", std::string(record.begin(), record.end()), 0644, true},
      {"exec.ini", PROGRAM_TABLE, 0644, true},
      {"tunr", player_bytes, 0755, true},
      {"quilrig.ini", SETTINGS, 0644, false},
      {"quildlog.log", "", 0644, false},
      {"ucdlog.log", "", 0644, false},
  };
  for (const Item& it : items) {
    std::string path = (drive / it.name).string();
    int r = put_file(path, it.content, it.mode);
    if (r < 0) return fail("cannot write " + path);
    if (r > 0 && it.sign) to_sign.push_back(path);
  }
  if (!sign_files(to_sign, key, &error)) return fail(error);

  printf("quillib: drive %s: %zu tracks in %zu playlists (profile %s); %zu tracks in the database\n",
         drive.c_str(), plan.tracks.size(), plan.playlists.size(), o.profile.c_str(), summary.db_tracks);
  printf("quillib: player %s as /dos/tunr, signed with %s\n", player.c_str(), key.c_str());
  if (!o.key.empty())
    printf("quillib: the daemons accept it only when built with that key's public half "
           "(quilsign provision --key KEY --out FILE; cmake -DQUIL_PROVISION_KEYS=FILE)\n");
  return 0;
}
