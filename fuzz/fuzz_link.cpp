// The link protocol, fed arbitrary operations: bytes from the uC, receive
// steps, send steps and acknowledgement time-outs, packets queued by ucd,
// firmware blocks sent alone and legacy packets, in any order and from any
// state, with the old ISP codes on or off (first byte of the input).
//
// Properties: the state stays within its bounds after every operation (the
// receive buffer, the queue, the send position), every packet delivered is
// of a type that is a header, and every wait for acknowledgement ends.
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_ucd.h"
#include "ucd/link/link_protocol.h"
#include "ucd/packets/packet_types.h"

namespace {

// Packets ucd queues (type and a payload of its length).
const int queued_types[] = {PONG, ATC, EOT, EOD, SYNC, TEXT, SETTINGS, ARM_STATUS, FIRMWARE_DATA,
                            TOTAL_TRACKS, MENU_ITEMS, AUDIO_ID_DONE, PACKET_ERROR};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzz_ucd_restart(data[0] & 1);
  uc.acknowledge = false;
  size_t i = 1;
  auto next = [&]() -> uint8_t { return i < size ? data[i++] : 0; };
  while (i < size) {
    uint8_t op = next();
    switch (op & 7) {
      case 0: {  // bytes from the uC: 1 to 16, as the upper bits say
        int n = 1 + (op >> 3) % 16;
        for (int k = 0; k < n && i < size; ++k) uc.from_uc.push_back(next());
        break;
      }
      case 2:  // a send step (an acknowledgement time-out when one is awaited)
        link_send_step();
        break;
      case 3: {  // ucd queues a packet
        int type = queued_types[next() % (sizeof queued_types / sizeof queued_types[0])];
        uint8_t payload[MAX_PAYLOAD];
        for (uint8_t& b : payload) b = next();
        link_enqueue(type, payload);
        break;
      }
      case 4:  // the main loop's wait passed in silence
        link_time_out();
        break;
      case 5: {  // a firmware block sent alone, to its acknowledgement
        uint8_t block[MAX_PAYLOAD];
        for (uint8_t& b : block) b = next();
        int r = link_send_alone(FIRMWARE_DATA, block);
        FUZZ_CHECK(r == 0 || r == 1);
        break;
      }
      case 6: {  // a legacy packet, echoed (or not) by the bytes the uC sent
        uint8_t payload[MAX_PAYLOAD];
        for (uint8_t& b : payload) b = next();
        int r = link_send_legacy((op & 0x80) ? OLD_PLD_DONE : OLD_FIRMWARE_DATA, payload);
        FUZZ_CHECK(r == 0 || r == 1);
        break;
      }
      default: {  // 1, 7: a receive step as the main loop does it
        LinkPacket packet;
        if (link_receive_step(&packet) == LinkEvent::packet) {
          int length = packet_payload_length(packet.type, true);
          FUZZ_CHECK(length >= 0 && length <= MAX_PAYLOAD);
        }
        break;
      }
    }
    fuzz_check_link();
  }
  return 0;
}
