#include "tests/tools/quillib/audio_files.h"

#include <cmath>
#include <cstdint>
#include <taglib/fileref.h>
#include <taglib/tag.h>

namespace {

void le(std::string* out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>(v >> (8 * i)));
}

}  // namespace

std::string wav_bytes(int rate, int channels, int frames) {
  uint32_t data = static_cast<uint32_t>(frames * channels * 2);
  std::string w = "RIFF";
  le(&w, 36 + data, 4);
  w += "WAVEfmt ";
  le(&w, 16, 4);
  le(&w, 1, 2);
  le(&w, static_cast<uint32_t>(channels), 2);
  le(&w, static_cast<uint32_t>(rate), 4);
  le(&w, static_cast<uint32_t>(rate * channels * 2), 4);
  le(&w, static_cast<uint32_t>(channels * 2), 2);
  le(&w, 16, 2);
  w += "data";
  le(&w, data, 4);
  for (int i = 0; i < frames; ++i) {
    int16_t s = static_cast<int16_t>(3000 * std::sin(2 * M_PI * 440.0 * i / rate));
    for (int c = 0; c < channels; ++c) le(&w, static_cast<uint16_t>(s), 2);
  }
  return w;
}

std::string mp3_bytes(int frames) {
  // Header: sync, MPEG-1, Layer III, no CRC; 128 kb/s, 44.1 kHz, no
  // padding; stereo. 417 bytes a frame; zero side information is silence.
  std::string frame(417, '\0');
  frame[0] = '\xFF';
  frame[1] = '\xFB';
  frame[2] = '\x90';
  frame[3] = '\x00';
  std::string out;
  for (int i = 0; i < frames; ++i) out += frame;
  return out;
}

bool write_tags(const std::string& path, const Tags& t) {
  TagLib::FileRef f(path.c_str());
  if (f.isNull() || !f.tag()) return false;
  TagLib::Tag* tag = f.tag();
  tag->setTitle(TagLib::String(t.title, TagLib::String::UTF8));
  tag->setArtist(TagLib::String(t.artist, TagLib::String::UTF8));
  tag->setAlbum(TagLib::String(t.album, TagLib::String::UTF8));
  tag->setGenre(TagLib::String(t.genre, TagLib::String::UTF8));
  tag->setTrack(t.track);
  return f.save();
}
