// Spoken names: the recorded voice of a disc, artist, album, genre or title
// name lies in /dos/data/tts/<name>.wav. Both daemons and the library
// builder make <name> from the name the same way:
//   - each of  " * / : < > ? \ |  becomes a blank, so a name never leaves
//     the folder and never holds a character a PC file system refuses;
//   - a name longer than SPOKEN_NAME_MAX bytes is cut there, so the file
//     name with ".wav" fits the file system's limit of 255 bytes.
#pragma once

#include <cstddef>

constexpr const char* SPOKEN_NAME_DIR = "/dos/data/tts/";
constexpr size_t SPOKEN_NAME_MAX = 251;

// The file-safe form of `name` (at most SPOKEN_NAME_MAX bytes) into `out`.
void spoken_name_safe(const char* name, char* out, size_t out_size);

// The device path of the spoken name: /dos/data/tts/<safe name>.wav.
void spoken_name_path(const char* name, char* out, size_t out_size);
