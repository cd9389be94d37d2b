// Sound files written by the builder: 16-bit PCM WAV, and MP3 through
// libmp3lame (not in the box's cross build). Samples are interleaved when
// there are two channels.
#pragma once

#include <string>
#include <vector>

std::string wav_bytes(const std::vector<short>& pcm, int rate, int channels);
// False when the encoder fails.
bool mp3_bytes(const std::vector<short>& pcm, int rate, int channels, int kbps, std::string* out);
// Writes through a temporary file and a rename, so a file is whole or absent.
bool write_whole_file(const std::string& path, const std::string& bytes);
