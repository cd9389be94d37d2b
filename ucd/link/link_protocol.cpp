#include "ucd/link/link_protocol.h"

#include <cstring>

#include "common/log.h"
#include "ucd/link/legacy.h"

namespace {

constexpr const char* TAG = "rw_packet";

enum class ReceiveState : uint8_t {
  header,
  payload,
  checksum,
  between_bytes,
  wait_hack,
  wait_back,
  wait_pack,
};

struct LinkState {
  uint8_t queue[LINK_QUEUE_SLOTS][LINK_SLOT_SIZE];
  int count;             // packets queued, the head in slot 0
  int send_position;     // bytes of the head packet written
  bool send_pending;     // a send step is due at once
  bool awaiting_ack;     // a byte went out and its acknowledgement has not come
  int retries;           // shared by time-outs and wrong acknowledgements
  ReceiveState state;
  int payload_length;    // of the packet being received
  int payload_count;
  uint8_t receive[LINK_RECEIVE_SIZE];
  int fill;              // F: bytes held
  int parse;             // P: bytes of the packet being parsed
  bool old_isp;          // the uC announced the old ISP codes
  long ack_wait_usec;    // how long to wait for an acknowledgement byte
  long legacy_wait_usec; // how long to wait for the answer to a legacy byte
  long bytes_read;       // from the line, ever
};

LinkState s;
LinkPort port;
LinkHooks hooks;

void activity(bool on) {
  if (hooks.activity) hooks.activity(on);
}

void write_control(uint8_t b) {
  port.write_byte(port.ctx, b);
  if (b == PACK)
    LOG(4, TAG, "\t\t %02x (%i) ------------->\n", b, b);
  else
    LOG(4, TAG, "\t\t %02x (%i) ------------>\n", b, b);
}

void log_rule(int level, char c) {
  if (debug_level < level) return;
  char line[57];
  memset(line, c, 56);
  line[56] = '\0';
  log_print(TAG, "%s\n", line);
}

int head_length() { return packet_payload_length(s.queue[0][0], s.old_isp); }

// Drops the head packet; the others move down one slot.
void remove_head() {
  if (s.count <= 0) return;
  memmove(s.queue[0], s.queue[1], static_cast<size_t>(s.count - 1) * LINK_SLOT_SIZE);
  --s.count;
}

// Track changes tell the head unit a step (EOT: the next track, EOD: the
// next disc) or where it now is (ATC); a later packet does not make them
// stale, so they are never replaced while they wait.
bool is_track_change(uint8_t type) { return type == EOT || type == EOD || type == ATC; }

// Before a new packet, while nothing is in transmission: what waits unsent
// is dropped (a new text or answer replaces an old one), track changes kept.
void discard_waiting() {
  int kept = 0;
  for (int i = 0; i < s.count; ++i) {
    if (!is_track_change(s.queue[i][0])) continue;
    if (kept != i) memcpy(s.queue[kept], s.queue[i], LINK_SLOT_SIZE);
    ++kept;
  }
  s.count = kept;
}

// The head packet is given up after its retries; the next one, if any,
// starts from its header.
void drop_head_after_retries(int level, const char* message) {
  LOG(level, TAG, "%s", message);
  remove_head();
  s.send_pending = s.count > 0;
  s.retries = 0;
  s.awaiting_ack = false;
  s.send_position = 0;
  s.state = ReceiveState::header;
}

// Our queue goes: nothing of ours is on the line any more.
void drop_queue() {
  s.count = 0;
  s.send_position = 0;
  s.send_pending = false;
  s.awaiting_ack = false;
}

// Removes the byte at P.
void remove_byte() {
  memmove(s.receive + s.parse, s.receive + s.parse + 1, static_cast<size_t>(s.fill - s.parse - 1));
  --s.fill;
}

// Removes the first n bytes.
void remove_front(int n) {
  memmove(s.receive, s.receive + n, static_cast<size_t>(s.fill - n));
  s.fill -= n;
  s.parse = 0;
}

// The byte at P is a header: it starts a packet from the uC.
void start_incoming(uint8_t b, const char* body_msg, const char* csum_msg) {
  if (s.parse > 0) remove_front(s.parse);  // a packet always starts the buffer
  int length = packet_payload_length(b, s.old_isp);
  s.payload_count = 0;
  s.payload_length = length;
  if (length > 0) {
    s.state = ReceiveState::payload;
    LOG(5, TAG, "%s", body_msg);
  } else {
    s.state = ReceiveState::checksum;
    LOG(5, TAG, "%s", csum_msg);
  }
  activity(true);
  ++s.parse;
}

const char* expected_name(ReceiveState st) {
  switch (st) {
    case ReceiveState::wait_hack:
      return "HACK";
    case ReceiveState::wait_back:
      return "BACK";
    default:
      return "PACK";
  }
}

// A packet from the uC is half read.
bool receiving() {
  return s.state == ReceiveState::payload || s.state == ReceiveState::checksum;
}

// PACK while waiting for it.
void acknowledged() {
  LOG(5, TAG, "Got PACK, sent packet OK\n");
  log_rule(4, '#');
  activity(false);
  int acked = s.count > 0 ? s.queue[0][0] : -1;
  if (acked >= 0 && hooks.acknowledged) hooks.acknowledged(acked);
  remove_head();
  if (s.count > 0) s.send_pending = true;
  s.state = ReceiveState::header;
  s.send_position = 0;
  remove_byte();
}

// A byte that acknowledges or rejects, but not the one expected: the
// packet starts again at `restart` (0: its header; 1: its payload, after
// BNACK). The sixth failure drops it.
void wrong_acknowledgement(ReceiveState waited, int restart = 0) {
  s.send_position = restart;
  s.send_pending = true;
  if (++s.retries >= LINK_MAX_RETRIES)
    drop_head_after_retries(waited == ReceiveState::wait_pack ? 3 : 1, "Too many retries\n");
  else
    s.state = ReceiveState::between_bytes;
  remove_byte();
}

// The uC started a packet of its own while ours was under way: the uC's
// goes first, and our queue is dropped (each track change among it worth
// a warning, and told again later through the hook).
void yield_to_uc(uint8_t header) {
  bool blocked = false;
  for (int i = 0; i < s.count; ++i) {
    if (!is_track_change(s.queue[i][0])) continue;
    LOG(0, "packblocked", "WARNING! EOT/EOD/ATC BLOCKED!\n");
    blocked = true;
  }
  if (blocked && hooks.track_change_blocked) hooks.track_change_blocked();
  drop_queue();
  start_incoming(header, "Expecting Body\n", "Expecting Checksum\n");
}

// One byte in a state where the link daemon waits for an acknowledgement.
// True when it acknowledged our head packet.
bool handle_wait_byte(uint8_t b) {
  ReceiveState st = s.state;
  s.awaiting_ack = false;
  if (st == ReceiveState::wait_pack && b == PACK) {
    acknowledged();
    return true;
  }
  if ((st == ReceiveState::wait_hack && b == HACK) || (st == ReceiveState::wait_back && b == BACK)) {
    remove_byte();
    s.send_pending = true;
    s.state = ReceiveState::between_bytes;
    return false;
  }
  if (st == ReceiveState::wait_back && b == BNACK) {
    // A uC that rejects every payload must not keep the line for ever: BNACK
    // counts toward the retries like any other failure.
    LOG(5, TAG, "Got BNACK, resending\n");
    wrong_acknowledgement(st, 1);
    return false;
  }
  LOG(3, TAG, "Expected %s, got %02x\n", expected_name(st), b);
  if (is_ack_like(b)) {
    wrong_acknowledgement(st);
  } else if (packet_payload_length(b, s.old_isp) >= 0) {
    LOG(1, TAG, "BLOCK from uC, got valid header, reading new packet\n");
    yield_to_uc(b);
  } else {
    LOG(2, TAG, "Invalid Blocking Header %02x, clearing all buffers\n", b);
    write_control(RESYNC);
    s.fill = s.parse = 0;
    drop_queue();
    s.state = ReceiveState::between_bytes;
  }
  return false;
}

// Reads the payload byte of an old ISP header that has not arrived yet. The
// uC sends it right behind the header, so a second is plenty; a uC that
// falls silent costs that second, not the daemon.
constexpr long OLD_PAYLOAD_WAIT_USEC = 1000000;

bool read_one_blocking(uint8_t* b) {
  if (port.wait_readable(port.ctx, OLD_PAYLOAD_WAIT_USEC) != 1) return false;
  return port.read(port.ctx, b, 1) == 1;
}

// An old ISP header in the header state: delivered without checksum or
// acknowledgement, with at most one payload byte. False when that byte
// never came (the header is dropped).
bool old_isp_header(uint8_t b, LinkPacket* packet) {
  LOG(5, TAG, "Got Old Header\n");
  int length = packet_payload_length(b, true);
  if (length == 0) {
    packet->type = b;
    remove_byte();
    return true;
  }
  uint8_t value = 0;
  if (s.parse + 1 < s.fill) {
    value = s.receive[s.parse + 1];
    remove_byte();
    remove_byte();
  } else {
    remove_byte();
    LOG(5, TAG, "Blocking to read utility version\n");
    if (!read_one_blocking(&value)) {
      LOG(1, TAG, "No utility version after old header %02x, dropped\n", b);
      return false;
    }
  }
  packet->type = b;
  packet->payload[0] = value;
  return true;
}

// Reads what the driver holds into the receive buffer (as much as fits).
void read_pending() {
  int waiting = port.pending(port.ctx);
  if (waiting <= 0) return;
  int room = LINK_RECEIVE_SIZE - s.fill;
  int want = waiting < room ? waiting : room;
  int start = s.fill;
  if (want > 0) {
    int got = port.read(port.ctx, s.receive + s.fill, want);
    if (got > 0) {
      s.fill += got;
      s.bytes_read += got;
    }
  }
  if (debug_level >= 4) {
    if (s.state == ReceiveState::header) log_rule(4, '*');
    for (int i = start; i < s.fill; ++i)
      log_print(TAG, "\t\t\t\t <============ %02x (%i)\n", s.receive[i], s.receive[i]);
  }
}

// A packet from the uC that stopped half way is dropped.
void drop_partial() {
  if (!receiving()) return;
  LOG(1, TAG, "Incomplete packet from uC dropped\n");
  activity(false);
  s.fill = s.parse = 0;
  s.state = ReceiveState::header;
}

// Drives the head packet to its acknowledgement: 1 when it was
// acknowledged, 0 when a packet from the uC came first (it is dropped, not
// dispatched) or when the packet was dropped after its retries and the uC
// stays silent.
int flush_buffer() {
  for (;;) {
    link_send_step();
    // Dropped after its retries (or overtaken by the uC): nothing of ours is
    // left to wait for.
    if (s.count == 0 && !receiving()) {
      LOG(1, "flush_buffer", "Packet dropped, not waiting for xACK any longer\n");
      return 0;
    }
    if (port.wait_readable(port.ctx, s.ack_wait_usec) != 1) {
      LOG(1, "flush_buffer", "Timeout in waiting for xACK\n");
      drop_partial();
      continue;
    }
    LinkPacket packet;
    LinkEvent got = link_receive_step(&packet);
    if (got == LinkEvent::acknowledged) return 1;
    if (got == LinkEvent::packet) {
      LOG(0, "flush_buffer", "VERY BAD, packet %02d will be dropped\n", packet.type);
      return 0;
    }
  }
}

}  // namespace

void link_init(const LinkPort& p, const LinkHooks& h) {
  port = p;
  hooks = h;
  memset(&s, 0, sizeof s);
  s.state = ReceiveState::header;
  s.ack_wait_usec = LINK_DEFAULT_ACK_WAIT_USEC;
  s.legacy_wait_usec = LINK_DEFAULT_LEGACY_WAIT_USEC;
}

void link_set_ack_wait(long usec) { s.ack_wait_usec = usec; }
long link_ack_wait() { return s.ack_wait_usec; }
void link_set_legacy_wait(long usec) { s.legacy_wait_usec = usec; }
void link_set_old_isp(bool on) { s.old_isp = on; }
bool link_old_isp() { return s.old_isp; }
long link_bytes_read() { return s.bytes_read; }
bool link_send_due() { return s.send_pending && !s.awaiting_ack; }

int link_enqueue(int type, const uint8_t* payload) {
  bool continuation = type == TEXT && payload && payload[1] != 0;
  if (!continuation && s.send_position == 0) discard_waiting();
  if (type < 0) return 1;
  int length = packet_payload_length(type, s.old_isp);
  if (length < 0 || is_old_isp_code(type)) {
    LOG(1, TAG, "Not a packet type %02x, not queued\n", type);
    return 0;
  }
  if (s.count >= LINK_QUEUE_SLOTS) {
    LOG(1, TAG, "ATTEMPT TO WRITE TO FULL BUFFER!!!\n");
    return 0;
  }
  LOG(5, TAG, "Buffering %02x at %i\n", type, s.count);
  uint8_t* slot = s.queue[s.count];
  slot[0] = static_cast<uint8_t>(type);
  if (length > 0) {
    if (payload)
      memcpy(slot + 1, payload, static_cast<size_t>(length));
    else
      memset(slot + 1, 0, static_cast<size_t>(length));
  }
  slot[length + 1] = packet_checksum(type, slot + 1, length);
  if (++s.count == 1) {
    s.send_pending = true;
    s.retries = 0;
    s.awaiting_ack = false;
  }
  return 1;
}

int link_send_step() {
  if (s.awaiting_ack) {
    if (s.count == 0 || s.send_position == 0) {  // nothing of ours is out
      s.awaiting_ack = false;
      return 0;
    }
    if (s.retries >= LINK_MAX_RETRIES) {
      drop_head_after_retries(1, "Too many retries removing packet from send queue\n");
      return 0;
    }
    uint8_t b = s.queue[0][s.send_position - 1];
    port.write_byte(port.ctx, b);
    LOG(4, TAG, "\t\t %02x (%i) ------------->\n", b, b);
    ++s.retries;
    return 1;
  }
  if (!s.send_pending) return 0;
  if (s.count == 0) {
    s.send_pending = false;
    return 0;
  }
  // The uC's packet goes first: a header of ours in the middle of it would
  // cost both packets.
  if (s.send_position == 0 && receiving()) return 0;
  int length = head_length();
  uint8_t b = s.queue[0][s.send_position++];
  port.write_byte(port.ctx, b);
  if (s.send_position == 1) {
    LOG(1, TAG, "\t\t %02x (%i) ------------->\n", b, b);
    log_rule(4, '#');
    activity(true);
  } else {
    LOG(4, TAG, "\t\t %02x (%i) ------------->\n", b, b);
  }
  s.send_pending = false;
  if (s.send_position > length + 1) {
    s.state = ReceiveState::wait_pack;
    LOG(5, TAG, "Expecting PACK\n");
  } else if (s.send_position == 1) {
    s.state = ReceiveState::wait_hack;
    LOG(5, TAG, "Expecting HACK\n");
  } else {
    s.state = ReceiveState::wait_back;
    LOG(5, TAG, "Expecting BACK\n");
  }
  s.awaiting_ack = true;
  return 1;
}

LinkEvent link_receive_step(LinkPacket* packet) {
  read_pending();
  if (s.fill < 1) return LinkEvent::nothing;
  LOG(5, TAG, "Buffer at %i, max %i\n", s.parse, s.fill);
  while (s.parse < s.fill) {
    uint8_t b = s.receive[s.parse];
    switch (s.state) {
      case ReceiveState::header:
        if (s.old_isp && is_old_isp_code(b)) {
          if (old_isp_header(b, packet)) return LinkEvent::packet;
        } else if (packet_payload_length(b, s.old_isp) > 0) {
          start_incoming(b, "Got Header, expect Body\n", "");
        } else if (packet_payload_length(b, s.old_isp) == 0) {
          start_incoming(b, "", "Got Header, expect Checksum\n");
        } else if (b == CSUM_NACK || b == BNACK || b == RESYNC) {
          LOG(5, TAG, "Got xNACK, wanted Header\n");
          remove_byte();
        } else {
          write_control(RESYNC);
          LOG(1, TAG, "Unknown header %02x\n", b);
          s.fill = s.parse = 0;
        }
        break;
      case ReceiveState::payload:
        if (++s.payload_count >= s.payload_length) {
          s.state = ReceiveState::checksum;
          LOG(5, TAG, "Have Body, expect CSUM\n");
        }
        ++s.parse;
        break;
      case ReceiveState::checksum: {
        activity(false);
        int total = s.payload_length + 2;
        unsigned sum = 0;
        for (int i = 0; i < total; ++i) sum += s.receive[i];
        if ((sum & 0xff) == 0) {
          LOG(5, TAG, "Received packet OK\n");
          write_control(PACK);
          s.state = ReceiveState::header;
          packet->type = s.receive[0];
          if (s.payload_length > 0)
            memcpy(packet->payload, s.receive + 1, static_cast<size_t>(s.payload_length));
          remove_front(s.parse + 1);
          log_rule(4, '*');
          return LinkEvent::packet;
        }
        LOG(1, TAG, "Packet invalid checksum\n");
        write_control(CSUM_NACK);
        s.fill = s.parse = 0;
        s.state = ReceiveState::header;
        break;
      }
      case ReceiveState::wait_hack:
      case ReceiveState::wait_back:
      case ReceiveState::wait_pack:
        if (handle_wait_byte(b)) return LinkEvent::acknowledged;
        break;
      case ReceiveState::between_bytes:
      default:
        if (packet_payload_length(b, s.old_isp) >= 0) {
          LOG(1, TAG, "BLOCK from uC after xACK, got valid header, reading new packet\n");
          yield_to_uc(b);
        } else if ((b == CSUM_NACK || b == RESYNC) && s.count > 0 && s.send_position > 0) {
          // The uC rejected the packet in flight. This comes between bytes
          // when a late acknowledgement and the answers to our resends of
          // that byte arrive in one read: the uC took the resends for the
          // next bytes, so its checksum failed. Resent from its header, as
          // when the rejection comes alone; ignored, the rest of the packet
          // would go to a uC that waits for a header, and the packet would
          // be lost after its retries.
          LOG(3, TAG, "Rejected between bytes, got %02x\n", b);
          wrong_acknowledgement(ReceiveState::wait_back);
        } else {
          LOG(1, TAG, "WHOA!!! Not expecting a byte yet!!!, got %02x\n", b);
          remove_byte();
        }
        break;
    }
  }
  return LinkEvent::nothing;
}

long link_timeout_usec() {
  if (s.awaiting_ack || receiving()) return s.ack_wait_usec;
  if (s.send_pending) return 0;
  return -1;
}

void link_time_out() {
  drop_partial();
  if (s.send_pending) {
    link_send_step();
  } else if (s.awaiting_ack) {
    LOG(0, "main", "ACK timeout\n");
    link_send_step();
  }
}

int link_send_alone(int type, const uint8_t* payload) {
  // What waits goes first, each packet to its acknowledgement or its drop
  // (the uC taking the line drops them all): nothing of the queue can then
  // take this packet's place or be acknowledged in its stead.
  while (s.count > 0) {
    int before = s.count;
    flush_buffer();
    if (s.count >= before) break;
  }
  if (s.count > 0 || !link_enqueue(type, payload)) return 0;
  return flush_buffer();
}

int link_send_legacy(int type, const uint8_t* payload) {
  return write_old_packet(port, type, payload, s.legacy_wait_usec);
}

int link_probe_controller() { return probe_controller(port, s.legacy_wait_usec); }

LinkStatus link_status() {
  LinkStatus st;
  st.queued = s.count;
  st.send_position = s.send_position;
  st.fill = s.fill;
  st.parse = s.parse;
  st.awaiting_ack = s.awaiting_ack;
  st.send_pending = s.send_pending;
  st.receiving = receiving();
  return st;
}

int link_queued_frame(int i, uint8_t* out) {
  if (i < 0 || i >= s.count) return 0;
  int length = packet_payload_length(s.queue[i][0], true) + 2;
  memcpy(out, s.queue[i], static_cast<size_t>(length));
  return length;
}
