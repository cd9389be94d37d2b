/*
 * Makes tiny audio files for the builder's tests: a sine WAV built as interleaved samples and
 * handed to wav_bytes, an MP3 of one silent frame repeated, and TagLib tagging of an existing
 * file.
 */
#include "tests/tools/quillib/audio_files.h"

#include <cmath>
#include <cstdint>
#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <vector>

#include "tools/quillib/audio_out.h"

std::string wav_tone(int rate, int channels, int frames) {
  std::vector<short> pcm;
  for (int i = 0; i < frames; ++i) {
    // A 440 Hz sine at amplitude 3000, the same sample on every channel: rate 8000, 2 channels,
    // 100 frames give 200 interleaved samples.
    short s = static_cast<short>(3000 * std::sin(2 * M_PI * 440.0 * i / rate));
    for (int c = 0; c < channels; ++c) pcm.push_back(s);
  }
  return wav_bytes(pcm, rate, channels);
}

std::string mp3_frames(int frames) {
  // Header: sync, MPEG-1, Layer III, no CRC; 128 kb/s, 44.1 kHz, no
  // padding; stereo. 417 bytes a frame; zero side information is silence.
  std::string frame(417, '\0');
  frame[0] = '\xFF';
  frame[1] = '\xFB';
  frame[2] = '\x90';
  frame[3] = '\x00';
  std::string out;
  // The stream is frames × 417 bytes, so 3 frames give 1251 bytes.
  for (int i = 0; i < frames; ++i) out += frame;
  return out;
}

bool write_tags(const std::string& path, const Tags& t) {
  TagLib::FileRef f(path.c_str());
  // A null FileRef means TagLib does not know the file's type; some types may also carry no tag.
  if (f.isNull() || !f.tag()) return false;
  TagLib::Tag* tag = f.tag();
  tag->setTitle(TagLib::String(t.title, TagLib::String::UTF8));
  tag->setArtist(TagLib::String(t.artist, TagLib::String::UTF8));
  tag->setAlbum(TagLib::String(t.album, TagLib::String::UTF8));
  tag->setGenre(TagLib::String(t.genre, TagLib::String::UTF8));
  tag->setTrack(t.track);
  // The tags reach the file only through save(), whose result is returned.
  return f.save();
}
