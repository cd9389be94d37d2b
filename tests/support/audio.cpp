/*
 * Makes test audio by running sox through the shell, and reads back the 16-bit WAV files that sox
 * or the player writes. make_tone and sox_decode both go through run_sox, which throws when sox
 * fails. sox_decode writes a .sox.wav next to its input, parses it with read_wav and deletes it
 * before it returns or throws. read_wav walks the RIFF chunks in order, needs fmt before data, and
 * accepts only a data chunk that ends exactly at the end of the file. Pcm keeps its samples
 * interleaved, so channel() takes every channels-th sample, starting at index c.
 */
#include "tests/support/audio.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/run.h"
#include "tests/support/temp_root.h"

namespace {

// Little-endian read; the caller keeps at+3 inside s.
uint32_t get32(const std::string& s, size_t at) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data()) + at;
  // The top byte is widened to unsigned before the shift, so a byte of 0x80 or more does not shift
  // into the sign bit of an int.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t get16(const std::string& s, size_t at) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data()) + at;
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace

std::vector<int16_t> Pcm::channel(int c, size_t from, size_t to) const {
  std::vector<int16_t> out;
  // Clamping only the end means a `from` at or past the end gives an empty vector.
  if (to > frames()) to = frames();
  for (size_t f = from; f < to; ++f) out.push_back(samples[f * static_cast<size_t>(channels) + static_cast<size_t>(c)]);
  return out;
}

void run_sox(const std::string& args) {
  run_or_throw("sox " + args + " 2>/dev/null", "scripts/setup.sh installs sox");
}

void make_tone(const std::string& path, double seconds, int rate, const std::string& sox_options) {
  char len[32];
  // Three decimals: 1.5 seconds becomes "1.500".
  snprintf(len, sizeof len, "%.3f", seconds);
  run_sox("-n -r " + std::to_string(rate) + " -c 2 -b 16 " + sox_options + " '" + path +
          "' synth " + len + " sine 440 sine 660 vol 0.8");
}

Pcm sox_decode(const std::string& path) {
  std::string wav = path + ".sox.wav";
  run_sox("-D '" + path + "' -e signed -b 16 '" + wav + "'");
  Pcm pcm;
  std::string why;
  bool ok = read_wav(wav, &pcm, &why);
  unlink(wav.c_str());
  if (!ok) throw std::runtime_error("sox decode of " + path + ": " + why);
  return pcm;
}

bool read_wav(const std::string& path, Pcm* out, std::string* why) {
  std::string s = read_file(path);
  if (s.size() < 12 || s.compare(0, 4, "RIFF") != 0 || s.compare(8, 4, "WAVE") != 0) {
    *why = "no RIFF/WAVE header";
    return false;
  }
  // The RIFF size excludes its own 8-byte header: a 1044-byte file must say 1036.
  if (get32(s, 4) != s.size() - 8) {
    *why = "RIFF size " + std::to_string(get32(s, 4)) + " for a file of " + std::to_string(s.size());
    return false;
  }
  Pcm pcm;
  bool have_fmt = false;
  for (size_t at = 12; at + 8 <= s.size();) {
    uint32_t size = get32(s, at + 4);
    // Comparing with the bytes that remain, rather than at+8+size, keeps a size near 2^32 from
    // wrapping past the check.
    if (size > s.size() - at - 8) {
      *why = "chunk runs past the end";
      return false;
    }
    if (s.compare(at, 4, "fmt ") == 0 && size >= 16) {
      uint16_t format = get16(s, at + 8);
      pcm.channels = get16(s, at + 10);
      pcm.rate = static_cast<int>(get32(s, at + 12));
      // 1: PCM; 0xFFFE: extensible, which sox writes for some layouts.
      if ((format != 1 && format != 0xFFFE) || get16(s, at + 22) != 16 || pcm.channels == 0) {
        *why = "not 16-bit PCM";
        return false;
      }
      have_fmt = true;
    } else if (s.compare(at, 4, "data") == 0) {
      if (!have_fmt) {
        *why = "data before fmt";
        return false;
      }
      // The data chunk must end the file and hold whole frames: in stereo, size must be a multiple
      // of 4.
      if (at + 8 + size != s.size() || size % (2u * pcm.channels) != 0) {
        *why = "data size " + std::to_string(size) + " does not fill the file";
        return false;
      }
      pcm.samples.resize(size / 2);
      for (size_t i = 0; i < pcm.samples.size(); ++i)
        pcm.samples[i] = static_cast<int16_t>(get16(s, at + 8 + 2 * i));
      *out = std::move(pcm);
      return true;
    }
    // Chunks are padded to even length, so a chunk of size 5 moves on by 14 bytes.
    at += 8 + size + (size & 1);
  }
  *why = "no data chunk";
  return false;
}
