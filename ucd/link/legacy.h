// The older ways of talking to the uC: controller detection at start-up,
// and the unframed, echo-paced writer used for the two packet types that
// exist only with the old ISP codes.
#pragma once

#include <cstdint>

#include "ucd/link/link_port.h"

// Writes the probe byte and reads the answer within the ISP timeout. 1 when
// the current protocol answered; 0 for an old controller (0xbd, 0xdb, or
// 0xfa and two more bytes) or none at all, which the daemon hands over to
// the program that serves old controllers.
int probe_controller(const LinkPort& port, long isp_timeout_usec);

// How long the legacy writer waits for each echo of a payload byte: the uC
// echoes at once, so a uC that falls silent costs this, not the daemon.
constexpr long LEGACY_ECHO_WAIT_USEC = 1000000;

// Sends a legacy packet: the type byte (up to 7 times, each waiting the ISP
// timeout for the uC's answer), then each payload byte followed by reading
// the uC's echo. The payload of OLD_FIRMWARE_DATA is 9 bytes, or 1 or 3
// when its first byte is 1 or 2; OLD_PLD_DONE has none. 1 when the packet
// went out, 0 when the uC never answered (or stopped echoing).
int write_old_packet(const LinkPort& port, int type, const uint8_t* payload, long isp_timeout_usec);
