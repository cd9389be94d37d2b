// What ucd needs on a test drive besides the library: the board's register
// memory (/dev/mem, a sparse file), the uC's firmware images, the logic
// images and stand-ins for the programs ucd runs (/dos/hdparm,
// /dos/logicburn, /dos/kestro, /dos/quil), which note each call in
// /dos/board.log ("hdparm -y /dev/hda"; the logic tool notes the bytes of
// the image it was given, in hex, as it read them). Everything signed with
// the development key.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/drive.h"

// A PAC image: name, version, load base and size (big-endian) in its header,
// then `bytes` (whose length need not be `size`).
std::string make_pac(int name, int version, int base, int size, const std::string& bytes);
// `n` bytes of a fixed pattern that differs from block to block.
std::string pattern_bytes(size_t n, unsigned seed = 1);

// Puts every file in place; the firmware image holds `firmware_bytes` of
// pattern at base 0x0800.
void install_board(const Drive& drive, size_t firmware_bytes = 64);
// A stand-in program at a device path that notes its calls, signed.
void install_stub_program(const Drive& drive, const std::string& device_path);

// Bytes in lower-case hex, as the logic tool's stand-in notes an image.
std::string hex_bytes(const std::string& bytes);

// The lines noted by the stand-ins so far.
std::vector<std::string> board_calls(const Drive& drive);
// A byte of the register block (offset from 0x80000000).
uint8_t board_register(const Drive& drive, int offset);
