// The board's register block: 4096 bytes of physical memory at 0x80000000,
// mapped through /dev/mem. ucd drives single bits of it: the activity light,
// the transfer line, and the uC's reset line.
#pragma once

#include <cstdint>

constexpr uint64_t BOARD_REGS_PHYS = 0x80000000u;
constexpr int BOARD_REGS_SIZE = 4096;
constexpr const char* BOARD_MEMORY = "/dev/mem";

// Byte offsets and bits used.
constexpr int REG_PORT_DATA = 0x03;       // general-purpose port: data
constexpr int REG_PORT_DIRECTION = 0x43;  // and its direction register
constexpr uint8_t BIT_ACTIVITY = 0x01;    // data bit 0: the activity light
constexpr uint8_t BIT_TRANSFER = 0x10;    // data bit 4: an image transfer runs

// The mapping, null until board_map() succeeded.
extern volatile uint8_t* board_regs;

// Maps the block; on failure reports "/dev/mem" or "mmap" with perror and
// exits with status 1.
void board_map();

void board_set_bit(int offset, uint8_t bit);
void board_clear_bit(int offset, uint8_t bit);
void board_toggle_bit(int offset, uint8_t bit);

// The activity light as the link layer drives it: on when a header goes out
// or comes in, off when a packet is done; left alone once released (the
// companion or a firmware transfer took it over).
void board_activity(bool on);
// The companion or a firmware transfer takes the light over for good.
void board_release_activity();

// Toggles the activity light every 100 ms; never returns. The box's way of
// showing a fatal fault.
[[noreturn]] void blink_forever();

// Pulses the uC's reset line.
void board_reset_uc();
