// The head-unit side of ucd: its settings file (the per-head-unit keys, the
// feature menus and the Audio ID scripts) and a stream of packets from the
// uC, status events from quild and wake-ups of the pause timer, against a
// fake quild and a uC that acknowledges every byte.
//
// The input is a flags byte (the old ISP codes, SESSION flags), then
// /dos/quilrig.ini, then the operations (after the separator). Each
// operation is a byte that chooses it and the bytes it needs:
//   0  a packet: type, then 14 payload bytes (shorter payloads use the first)
//   1  a status event: state, disc, track (signed bytes), seconds
//   2  the pause timer ended (the wake-up pipe)
//   3  the queue drains: every waiting packet goes out
// Packets whose handlers end the daemon's work on purpose (a boot image or
// logic files that fail their check blink for ever) or flush the disks are
// left out: BOOT_FIRMWARE_REQUEST, OLD_BOOT_FIRMWARE_REQUEST, PROG_PLD,
// OLD_PROG_PLD, SHUTDOWN.
//
// Properties: nothing crashes or hangs; the link state stays within its
// bounds; texts queued for the uC are whole TEXT packets.
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_ucd.h"
#include "ucd/headunit/audio_id.h"
#include "ucd/headunit/dispatch.h"
#include "ucd/headunit/headunit_state.h"
#include "ucd/headunit/track_changes.h"
#include "ucd/link/link_protocol.h"
#include "ucd/packets/packet_types.h"

namespace {

bool left_out(int type) {
  return type == BOOT_FIRMWARE_REQUEST || type == OLD_BOOT_FIRMWARE_REQUEST || type == PROG_PLD ||
         type == OLD_PROG_PLD || type == SHUTDOWN;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzFiles in = fuzz_split(data, size, 2);
  in.place(0, "/dos/quilrig.ini");
  fuzz_ucd_restart(in.flags & 1);
  hu.auto_stop = in.flags & 2;
  hu.extra_help = in.flags & 4;
  hu.ssa_head_unit = in.flags & 8;
  if (!in.has(1)) return 0;
  const std::string& ops = in.parts[1];
  size_t i = 0;
  auto next = [&]() -> uint8_t { return i < ops.size() ? static_cast<uint8_t>(ops[i++]) : 0; };
  while (i < ops.size()) {
    switch (next() % 4) {
      case 0: {
        int type = next();
        uint8_t payload[MAX_PAYLOAD];
        for (uint8_t& b : payload) b = next();
        uc.legacy = link_old_isp();  // the uC echoes legacy packets once it announced them
        if (!left_out(type)) processpack(type, payload);
        break;
      }
      case 1: {
        int state = next() & 1;
        int disc = static_cast<int8_t>(next());
        int track = static_cast<int8_t>(next());
        int seconds = next() * 3;
        handle_status_event(state, disc, track, seconds, "/dos/some file.mp3");
        break;
      }
      case 2:
        audio_id_pause_ended();
        break;
      case 3:
        drain_link(uc, 64 * LINK_QUEUE_SLOTS);
        break;
    }
    fuzz_check_link();
    for (int k = 0; k < link_status().queued; ++k) {
      uint8_t frame[LINK_SLOT_SIZE];
      int framed = link_queued_frame(k, frame);
      FUZZ_CHECK(framed >= 2 && packet_payload_length(frame[0], link_old_isp()) == framed - 2);
      unsigned sum = 0;
      for (int b = 0; b < framed; ++b) sum += frame[b];
      FUZZ_CHECK((sum & 0xff) == 0);
    }
  }
  close_wait_channel();
  return 0;
}
