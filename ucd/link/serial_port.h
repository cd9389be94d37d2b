// The serial line to the uC: /dev/ttyS1 in raw 8-bit mode at 115200 baud.
// The only file that knows termios.
#pragma once

constexpr const char* SERIAL_DEVICE = "/dev/ttyS1";

// Opens the line read-write and configures it; logs "%s open fd=%d". The
// descriptor, or -1 (with the reason on standard error) when it cannot be
// opened. A descriptor that is no terminal is still returned, unconfigured.
int open_serial_port();

// Writes the link's terminal settings to `fd`: raw input, IGNBRK|IGNPAR (or
// IGNBRK|PARMRK with CHECK_PARITY set), CS8|CREAD|CLOCAL, VMIN 1, VTIME 0,
// 115200 baud. Returns fd, or -1 when it is no terminal.
int configure_terminal(int fd);
