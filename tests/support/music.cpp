/*
 * Wraps external command-line tools for tests. run_tool executes a shell command and throws on
 * failure. The other helpers build commands from shell_word-quoted paths to synthesize WAVs with
 * sox, encode them by extension, tag them with mutagen or ffmpeg, and decode them back to 16-bit
 * samples through a temporary WAV.
 */
#include "tests/support/music.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/audio.h"
#include "tests/support/temp_root.h"

namespace {

std::string extension(const std::string& path) {
  // Everything from the last dot on, or empty when there is none; "a.flac" gives ".flac".
  size_t dot = path.rfind('.');
  return dot == std::string::npos ? "" : path.substr(dot);
}

// The Debian Python, which has mutagen whatever python3 a PATH finds first.
const char PYTHON[] = "/usr/bin/python3";

// Run through python -c with the path, a JSON object of tag lists, and "1" for ID3v2.3. An MP3
// without an ID3 header gets a fresh tag, and other formats get tags added when they have none.
const char TAGGER[] = R"PY(
import json, sys
import mutagen
from mutagen.easyid3 import EasyID3
path, tags, v23 = sys.argv[1], json.loads(sys.argv[2]), sys.argv[3] == "1"
if path.lower().endswith(".mp3"):
    try:
        f = EasyID3(path)
    except mutagen.id3.ID3NoHeaderError:
        f = EasyID3()
    for k, v in tags.items():
        f[k] = v
    f.save(path, v2_version=3 if v23 else 4)
else:
    f = mutagen.File(path, easy=True)
    if f.tags is None:
        f.add_tags()
    for k, v in tags.items():
        f[k] = v
    f.save()
)PY";

std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c < 0x20) {
      char buf[8];
      snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
      continue;
    }
    out += static_cast<char>(c);
  }
  return out + "\"";
}

}  // namespace

std::string shell_word(const std::string& text) {
  std::string out = "'";
  // Each single quote closes the quoted word, adds an escaped quote and reopens it, so it's
  // becomes 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

void run_tool(const std::string& command) {
  // Tool output is discarded and only the exit status decides success; death by a signal or any
  // nonzero exit code throws.
  std::string cmd = command + " >/dev/null 2>&1";
  int st = system(cmd.c_str());
  if (st == -1 || !WIFEXITED(st) || WEXITSTATUS(st) != 0)
    throw std::runtime_error("failed (scripts/setup.sh installs the tools): " + command);
}

void make_wav(const std::string& path, double seconds, const std::string& sound, int rate, int channels) {
  char len[32];
  // Three decimals, so 2.5 seconds is passed to sox as 2.500.
  snprintf(len, sizeof len, "%.3f", seconds);
  run_tool("sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b 16 " + shell_word(path) +
           " synth " + len + " " + sound);
}

void encode(const std::string& wav, const std::string& out, const std::string& options) {
  std::string ext = extension(out);
  if (ext == ".mp3")
    run_tool("lame --quiet " + options + " " + shell_word(wav) + " " + shell_word(out));
  else if (ext == ".ogg" || ext == ".oga")
    run_tool("oggenc -Q " + options + " -o " + shell_word(out) + " " + shell_word(wav));
  else if (ext == ".opus")
    run_tool("opusenc --quiet " + options + " " + shell_word(wav) + " " + shell_word(out));
  else if (ext == ".flac")
    run_tool("flac -s -f " + options + " -o " + shell_word(out) + " " + shell_word(wav));
  else if (ext == ".wav")
    write_file(out, read_file(wav));
  else
    throw std::runtime_error("no encoder for " + out);
}

void mutagen_tag(const std::string& path, const std::map<std::string, std::vector<std::string>>& tags,
                 bool id3v23) {
  // Builds, for example, {"artist":["A","B"]}, with the keys in std::map's sorted order.
  std::string json = "{";
  for (const auto& t : tags) {
    if (json.size() > 1) json += ",";
    json += json_string(t.first) + ":[";
    for (size_t i = 0; i < t.second.size(); ++i) json += (i ? "," : "") + json_string(t.second[i]);
    json += "]";
  }
  json += "}";
  run_tool(std::string(PYTHON) + " -c " + shell_word(TAGGER) + " " + shell_word(path) + " " + shell_word(json) + " " +
           (id3v23 ? "1" : "0"));
}

void ffmpeg_info_tag(const std::string& wav, const std::map<std::string, std::string>& tags) {
  std::string tmp = wav + ".tagged.wav", cmd = "ffmpeg -nostdin -loglevel error -y -i " + shell_word(wav);
  for (const auto& t : tags) cmd += " -metadata " + shell_word(t.first + "=" + t.second);
  // ffmpeg writes to a side file, which then replaces the original by rename, so the WAV is never
  // read and written at once.
  run_tool(cmd + " -c copy " + shell_word(tmp));
  if (rename(tmp.c_str(), wav.c_str()) != 0) throw std::runtime_error("cannot rename " + tmp);
}

std::vector<short> ffmpeg_decode(const std::string& path, int* channels, int* rate, const std::string& decoder) {
  std::string wav = path + ".ffmpeg.wav";
  // Float out of the decoder, so ffmpeg's own conversion clips (libopus
  // would otherwise soft-clip on its way to 16 bits).
  run_tool("ffmpeg -nostdin -loglevel error -y " +
           (decoder.empty() ? "" : "-request_sample_fmt flt -c:a " + decoder + " ") + "-i " +
           shell_word(path) + " -c:a pcm_s16le -f wav " + shell_word(wav));
  Pcm pcm;
  std::string why;
  bool ok = read_wav(wav, &pcm, &why);
  // The temporary WAV is removed before a read failure is reported.
  unlink(wav.c_str());
  if (!ok) throw std::runtime_error("ffmpeg decode of " + path + ": " + why);
  *channels = pcm.channels;
  *rate = pcm.rate;
  return std::vector<short>(pcm.samples.begin(), pcm.samples.end());
}
