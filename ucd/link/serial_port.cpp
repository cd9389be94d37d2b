/*
 * Opens the serial line to the uC and sets it to raw mode. open_serial_port calls
 * configure_terminal, whose failures are only reported, so the descriptor is returned either way.
 */
#include "ucd/link/serial_port.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "common/device_root.h"
#include "common/log.h"

int configure_terminal(int fd) {
  termios tio;
  memset(&tio, 0, sizeof tio);
  // A failed tcgetattr is only reported; the flags below are assigned outright, not masked into
  // the old values.
  if (tcgetattr(fd, &tio) != 0) fputs("tcgetattr error\n", stderr);
  if (!isatty(fd)) {
    fprintf(stderr, "%d is not a tty\n", fd);
    return -1;
  }
  tio.c_iflag = getenv("CHECK_PARITY") ? (IGNBRK | PARMRK) : (IGNBRK | IGNPAR);
  tio.c_oflag = 0;
  // CLOCAL ignores the modem control lines, so reads do not wait for carrier.
  tio.c_cflag = CS8 | CREAD | CLOCAL;
  tio.c_lflag = 0;
  // With VMIN 1 and VTIME 0, a blocking read returns as soon as one byte arrives.
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  cfsetispeed(&tio, B115200);
  cfsetospeed(&tio, B115200);
  if (tcsetattr(fd, TCSANOW, &tio) != 0) fputs("tcsetattr error\n", stderr);
  return fd;
}

int open_serial_port() {
  int fd = dev_open(SERIAL_DEVICE, O_RDWR);
  if (fd < 0) {
    fprintf(stderr, "can't open %s: %s\n", SERIAL_DEVICE, strerror(errno));
    return -1;
  }
  // The programs ucd starts (the disk and logic tools, the companion) must
  // not hold the line; the hand-over program opens it anew.
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  configure_terminal(fd);
  LOG(0, "openserport", "%s open fd=%d\n", SERIAL_DEVICE, fd);
  return fd;
}
