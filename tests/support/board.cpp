#include "tests/support/board.h"

#include <fcntl.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/temp_root.h"

// A 7-byte header, and only the low 16 bits of name, base and size are kept: name 0x5101 gives
// bytes 0x51 0x01.
std::string make_pac(int name, int version, int base, int size, const std::string& bytes) {
  std::string s;
  s += static_cast<char>(name >> 8);
  s += static_cast<char>(name & 0xff);
  s += static_cast<char>(version);
  s += static_cast<char>(base >> 8);
  s += static_cast<char>(base & 0xff);
  s += static_cast<char>(size >> 8);
  s += static_cast<char>(size & 0xff);
  return s + bytes;
}

std::string pattern_bytes(size_t n, unsigned seed) {
  std::string s(n, '\0');
  // The seed is scrambled first so that nearby seeds start far apart, and each byte is bits 16 to
  // 23 of a linear congruential state.
  unsigned x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>(x >> 16);
  }
  return s;
}

void install_stub_program(const Drive& drive, const std::string& device_path) {
  // The tool's name is what follows the last slash: "/dos/logicburn" gives "logicburn".
  std::string name = device_path.substr(device_path.rfind('/') + 1);
  // The logic tool reads its image as the real one would, by the path it
  // was given.
  std::string what = name == "logicburn" ? "$(od -An -v -tx1 \"$1\" | tr -d ' \\n')" : "$*";
  drive.write(device_path,
              "#!/bin/sh\necho \"" + name + " " + what + "\" >> \"$QUIL_ROOT/dos/board.log\"\n");
  chmod(drive.path(device_path).c_str(), 0755);
  drive.sign(device_path);
}

void install_board(const Drive& drive, size_t firmware_bytes) {
  make_dirs(drive.path("/dev"));
  // 0x80001000 bytes: the register block at 0x80000000 plus 4 KiB. truncate needs an existing
  // file, so on failure an empty file is made and the call is tried again.
  if (truncate(drive.path("/dev/mem").c_str(), 0x80001000LL) != 0) {
    write_file(drive.path("/dev/mem"), "");
    if (truncate(drive.path("/dev/mem").c_str(), 0x80001000LL) != 0)
      throw std::runtime_error("cannot make /dev/mem");
  }
  drive.write_signed("/dos/firmware.pac",
                     make_pac(0x5101, 3, 0x0800, static_cast<int>(firmware_bytes),
                              pattern_bytes(firmware_bytes, 1)));
  drive.write_signed("/dos/boot.pac", make_pac(0x4201, 1, 0, 32, pattern_bytes(32, 2)));
  drive.write_signed("/dos/boot5.pac", make_pac(0x4205, 1, 0, 40, pattern_bytes(40, 3)));
  drive.write_signed("/dos/test.pac", make_pac(0x5401, 1, 0x0800, 16, pattern_bytes(16, 4)));
  drive.write_signed("/dos/prog.bif", pattern_bytes(100, 5));
  drive.write_signed("/dos/blank.bif", pattern_bytes(100, 6));
  for (const char* p : {"/dos/hdparm", "/dos/logicburn", "/dos/kestro", "/dos/quil"})
    install_stub_program(drive, p);
  drive.write("/dos/board.log", "");
}

// Two lower-case digits per byte: 0xA5 becomes "a5".
std::string hex_bytes(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (unsigned char c : bytes) {
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

std::vector<std::string> board_calls(const Drive& drive) {
  std::vector<std::string> lines;
  std::istringstream in(drive.read("/dos/board.log"));
  std::string line;
  // Blank lines are skipped, so only notes are returned.
  while (std::getline(in, line))
    if (!line.empty()) lines.push_back(line);
  return lines;
}

uint8_t board_register(const Drive& drive, int offset) {
  int fd = open(drive.path("/dev/mem").c_str(), O_RDONLY);
  unsigned char b = 0;
  if (fd >= 0) {
    // A missing /dev/mem, or an offset past its end, reads as 0.
    if (pread(fd, &b, 1, 0x80000000LL + offset) != 1) b = 0;
    close(fd);
  }
  return b;
}
