/*
 * Encodes 16-bit PCM samples to MP3 in one pass through LAME, at a constant bitrate and the
 * input's sample rate, with no ID3 tag written.
 */
#include "tools/quillib/audio_out.h"

#include <lame/lame.h>

bool mp3_bytes(const std::vector<short>& pcm, int rate, int channels, int kbps, std::string* out) {
  lame_global_flags* gf = lame_init();
  if (!gf) return false;
  lame_set_in_samplerate(gf, rate);
  lame_set_out_samplerate(gf, rate);
  lame_set_num_channels(gf, channels);
  lame_set_mode(gf, channels == 1 ? MONO : JOINT_STEREO);
  lame_set_brate(gf, kbps);
  lame_set_quality(gf, 5);
  lame_set_write_id3tag_automatic(gf, 0);
  bool ok = lame_init_params(gf) >= 0;
  // frames counts samples per channel. Stereo input is interleaved left and right.
  int frames = static_cast<int>(pcm.size()) / channels;
  std::vector<unsigned char> buf(static_cast<size_t>(frames) * 5 / 4 + 14400);
  int n = 0;
  if (ok) {
    short* data = const_cast<short*>(pcm.data());
    n = channels == 1 ? lame_encode_buffer(gf, data, nullptr, frames, buf.data(), static_cast<int>(buf.size()))
                      : lame_encode_buffer_interleaved(gf, data, frames, buf.data(), static_cast<int>(buf.size()));
    ok = n >= 0;
  }
  if (ok) {
    // The flush output is appended after the n encoded bytes in the same buffer.
    int m = lame_encode_flush(gf, buf.data() + n, static_cast<int>(buf.size()) - n);
    ok = m >= 0;
    if (ok) out->assign(reinterpret_cast<char*>(buf.data()), static_cast<size_t>(n + m));
  }
  lame_close(gf);
  // Also false when encoding produced no bytes at all.
  return ok && !out->empty();
}
