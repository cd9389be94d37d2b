// The older ways of talking to the uC: controller detection at start-up,
// and the unframed, echo-paced writer used for the two packet types that
// exist only with the old ISP codes.
#pragma once

#include <cstdint>

#include "ucd/link/link_port.h"

constexpr uint8_t PROBE_BYTE = 0xf9;
constexpr const char* HANDOVER_PROGRAM = "/dos/quil";

// Writes the probe byte and reads the answer within the ISP timeout. Returns
// 1 when the current protocol answered. Otherwise closes the serial
// descriptor and executes /dos/quil "update" in place of this process; exits
// with status 127 when that cannot be done.
int test_uC_ver(int serial_fd, long isp_timeout_usec);

// How long the legacy writer waits for each echo of a payload byte: the uC
// echoes at once, so a uC that falls silent costs this, not the daemon.
constexpr long LEGACY_ECHO_WAIT_USEC = 1000000;

// Sends a legacy packet: the type byte (up to 7 times, each waiting the ISP
// timeout for the uC's answer), then each payload byte followed by reading
// the uC's echo. The payload of OLD_FIRMWARE_DATA is 9 bytes, or 1 or 3
// when its first byte is 1 or 2; OLD_PLD_DONE has none. 1 when the packet
// went out, 0 when the uC never answered (or stopped echoing).
int write_old_packet(const LinkPort& port, int type, const uint8_t* payload, long isp_timeout_usec);
