/*
 * Talks to the uC without framing. probe_controller sends one probe byte and tells the current
 * protocol from old controllers by the reply. write_old_packet resends a type byte until the uC
 * answers, then paces each payload byte on the uC's echo. Every read first waits, within a
 * timeout, for the LinkPort to become readable. Answers and echoes are logged but never compared
 * with what was sent.
 */
#include "ucd/link/legacy.h"

#include "common/log.h"
#include "ucd/packets/packet_types.h"

namespace {

constexpr int TYPE_ATTEMPTS = 7;

void log_out(const char* tag, uint8_t b) { LOG(2, tag, "\t\t %02x (%i) ------------>\n", b, b); }
void log_in(const char* tag, uint8_t b) { LOG(2, tag, "\t\t\t\t <============ %02x (%i)\n", b, b); }

bool read_byte(const LinkPort& port, long usec, uint8_t* b) {
  // False on a timeout, on any other wait result than 1, or when read does not return exactly one
  // byte.
  if (port.wait_readable(port.ctx, usec) != 1) return false;
  return port.read(port.ctx, b, 1) == 1;
}

int legacy_payload_length(int type, const uint8_t* payload) {
  int length = packet_payload_length(type, true);
  // A negative length from packet_payload_length sends no payload at all.
  if (length < 0) return 0;
  if (type == OLD_FIRMWARE_DATA && payload) {
    // The first payload byte of OLD_FIRMWARE_DATA selects a shorter form: 1 sends one byte and 2
    // sends three.
    if (payload[0] == 1) return 1;
    if (payload[0] == 2) return 3;
  }
  return length;
}

}  // namespace

int probe_controller(const LinkPort& port, long isp_timeout_usec) {
  const char* tag = "test_uC_ver";
  port.write_byte(port.ctx, PROBE_BYTE);
  log_out(tag, PROBE_BYTE);
  uint8_t answer = 0;
  // No answer within the timeout also ends in 0, the same result as an old controller.
  if (read_byte(port, isp_timeout_usec, &answer)) {
    log_in(tag, answer);
    if (answer == 0xbd || answer == 0xdb) {
      LOG(3, tag, "Got %02x for invalid header, must have an old controller\n", answer);
    } else if (answer == 0xfa) {
      // Two more bytes follow this answer; they are read and not used.
      uint8_t rest;
      // These two bytes are read with the echo wait rather than the ISP timeout, and a missing
      // byte is ignored.
      read_byte(port, LEGACY_ECHO_WAIT_USEC, &rest);
      read_byte(port, LEGACY_ECHO_WAIT_USEC, &rest);
    } else {
      LOG(3, tag, "Got %02x for invalid header, must have ProtoQuil 2\n", answer);
      return 1;
    }
  }
  return 0;
}

int write_old_packet(const LinkPort& port, int type, const uint8_t* payload, long isp_timeout_usec) {
  const char* tag = "write_old_packet";
  LOG(1, tag, "============= Begin writing legacy packet ==============\n");
  uint8_t t = static_cast<uint8_t>(type);
  uint8_t answer = 0;
  int attempt = 0;
  port.write_byte(port.ctx, t);
  log_out(tag, t);
  // Each timeout resends the type byte, and after 7 unanswered sends the packet is dropped. The
  // answer's value is never checked.
  while (!read_byte(port, isp_timeout_usec, &answer)) {
    if (++attempt >= TYPE_ATTEMPTS) {
      LOG(1, tag, "Gave Up!\n");
      return 0;
    }
    LOG(2, tag, "Timeout, resending...\n");
    port.write_byte(port.ctx, t);
    log_out(tag, t);
  }
  log_in(tag, answer);
  int length = legacy_payload_length(type, payload);
  for (int i = 0; i < length; ++i) {
    port.write_byte(port.ctx, payload[i]);
    log_out(tag, payload[i]);
    // The first missing echo abandons the rest of the payload and returns 0.
    if (!read_byte(port, LEGACY_ECHO_WAIT_USEC, &answer)) {
      LOG(1, tag, "No echo for payload byte %i, gave up\n", i);
      return 0;
    }
    log_in(tag, answer);
  }
  LOG(2, tag, "============= Done writing legacy packet ===============\n");
  return 1;
}
