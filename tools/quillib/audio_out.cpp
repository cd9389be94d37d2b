/*
 * Builds a 16-bit PCM WAV file in memory from samples, and writes a file whole under a temporary
 * name.
 */
#include "tools/quillib/audio_out.h"

#include <cstdint>
#include <cstdio>
#include <fstream>

namespace {

// Little-endian, lowest byte first: v=16 with bytes=4 gives 10 00 00 00.
void le(std::string* out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>(v >> (8 * i)));
}

}  // namespace

std::string wav_bytes(const std::vector<short>& pcm, int rate, int channels) {
  // Two bytes per sample; stereo samples are expected already interleaved.
  uint32_t data = static_cast<uint32_t>(pcm.size() * 2);
  std::string w = "RIFF";
  // The RIFF size counts all after its first 8 bytes: 4 for "WAVE", 24 for the fmt chunk, 8 for
  // the data header.
  le(&w, 36 + data, 4);
  w += "WAVEfmt ";
  le(&w, 16, 4);
  le(&w, 1, 2);  // PCM
  le(&w, static_cast<uint32_t>(channels), 2);
  le(&w, static_cast<uint32_t>(rate), 4);
  le(&w, static_cast<uint32_t>(rate * channels * 2), 4);
  le(&w, static_cast<uint32_t>(channels * 2), 2);
  le(&w, 16, 2);
  w += "data";
  le(&w, data, 4);
  for (short s : pcm) le(&w, static_cast<uint16_t>(s), 2);
  return w;
}

bool write_whole_file(const std::string& path, const std::string& bytes) {
  std::string tmp = path + ".part";
  {
    // The bytes go to path.part and are then renamed over path, so path is never left half
    // written; a failed write can leave the .part behind.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) return false;
  }
  return rename(tmp.c_str(), path.c_str()) == 0;
}
