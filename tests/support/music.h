// Music files as people's collections hold them, made at run time by the
// programs that make them out there (sox, lame, oggenc, opusenc, flac,
// ffmpeg) and tagged by mutagen or ffmpeg, so tests and benchmarks of the
// player and the library builder never read files our own code wrote.
#pragma once

#include <map>
#include <string>
#include <vector>

// Runs a shell command; throws with the command when it fails.
void run_tool(const std::string& command);

// A shell word: `text` in single quotes.
std::string shell_word(const std::string& text);

// A 16-bit WAV made by sox: `seconds` of `sound` (sox synth arguments,
// e.g. "sine 440" or "square 200 vol 0.98") at `rate` with `channels`.
void make_wav(const std::string& path, double seconds, const std::string& sound = "sine 440 vol 0.5",
              int rate = 44100, int channels = 2);

// Encodes a WAV by the extension of `out`: .mp3 (lame), .ogg and .oga
// (oggenc), .opus (opusenc), .flac (flac), .wav (a copy). `options` go to
// the encoder (lame "-V 0 -t", say).
void encode(const std::string& wav, const std::string& out, const std::string& options = "");

// Tags a file with mutagen: keys as mutagen's easy interfaces name them
// (title, artist, album, genre, tracknumber, albumartist, compilation),
// each with one or more values. `id3v23`: write ID3v2.3, which joins
// several values with "/", instead of 2.4.
void mutagen_tag(const std::string& path, const std::map<std::string, std::vector<std::string>>& tags,
                 bool id3v23 = false);

// Writes RIFF INFO tags into a WAV file with ffmpeg (title, artist, album,
// genre, track as ffmpeg names them).
void ffmpeg_info_tag(const std::string& wav, const std::map<std::string, std::string>& tags);

// The frames of a decode by ffmpeg of `path` into 16-bit samples (clipped
// as ffmpeg clips), interleaved; `decoder` forces one ("vorbis", ffmpeg's
// own, or "libopus").
std::vector<short> ffmpeg_decode(const std::string& path, int* channels, int* rate,
                                 const std::string& decoder = "");
