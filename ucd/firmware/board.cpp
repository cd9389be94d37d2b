/*
 * Maps the board's register block and changes single bits of it by read-modify-write. Every bit
 * helper does nothing while the mapping is still null, so calls made before board_map() have no
 * effect. The activity light is shared: the link layer drives it through board_activity until
 * board_release_activity. After that, only direct bit calls (the transfer's toggles,
 * blink_forever) change it.
 */
#include "ucd/firmware/board.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "common/device_root.h"

volatile uint8_t* board_regs = nullptr;

namespace {
// The link layer no longer drives the activity light.
bool activity_released = false;
}  // namespace

void board_map() {
  int fd = dev_open(BOARD_MEMORY, O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    perror(BOARD_MEMORY);
    exit(1);
  }
  // MAP_SHARED so that writes reach the registers. The mapping outlives the descriptor, which is
  // closed right after.
  void* p = mmap(nullptr, BOARD_REGS_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd,
                 static_cast<off_t>(BOARD_REGS_PHYS));
  if (p == MAP_FAILED) {
    perror("mmap");
    exit(1);
  }
  close(fd);
  board_regs = static_cast<volatile uint8_t*>(p);
}

void board_set_bit(int offset, uint8_t bit) {
  if (board_regs) board_regs[offset] = static_cast<uint8_t>(board_regs[offset] | bit);
}

void board_clear_bit(int offset, uint8_t bit) {
  if (board_regs) board_regs[offset] = static_cast<uint8_t>(board_regs[offset] & ~bit);
}

void board_toggle_bit(int offset, uint8_t bit) {
  if (board_regs) board_regs[offset] = static_cast<uint8_t>(board_regs[offset] ^ bit);
}

void board_activity(bool on) {
  if (activity_released || !board_regs) return;
  if (on) {
    // Written only when the bit is off, so a light that is already on is not written again.
    if (!(board_regs[REG_PORT_DATA] & BIT_ACTIVITY)) board_set_bit(REG_PORT_DATA, BIT_ACTIVITY);
  } else {
    board_clear_bit(REG_PORT_DATA, BIT_ACTIVITY);
  }
}

void board_release_activity() { activity_released = true; }

void blink_forever() {
  for (;;) {
    board_toggle_bit(REG_PORT_DATA, BIT_ACTIVITY);
    usleep(100000);
  }
}

void board_reset_uc() {
  // For bits 3, 4 and 1 in turn, the direction bit is cleared and the data bit set. After the
  // delay loop only bit 1 is cleared again, so bits 3 and 4 stay set.
  const uint8_t bit1 = 0x02, bit3 = 0x08, bit4 = 0x10;
  board_clear_bit(REG_PORT_DIRECTION, bit3);
  board_set_bit(REG_PORT_DATA, bit3);
  board_clear_bit(REG_PORT_DIRECTION, bit4);
  board_set_bit(REG_PORT_DATA, bit4);
  board_clear_bit(REG_PORT_DIRECTION, bit1);
  board_set_bit(REG_PORT_DATA, bit1);
  // The reset pulse must last a little while; the loop is the hardware's
  // measure of it.
  for (volatile int i = 0; i < 10 * 1000; i = i + 1) {
  }
  board_clear_bit(REG_PORT_DATA, bit1);
}
