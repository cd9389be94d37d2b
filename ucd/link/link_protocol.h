// The link protocol between ucd and the uC: packets framed by their type
// byte and a checksum, sent one byte at a time with an acknowledgement after
// each byte, a small send queue with retries and drops, and collisions
// resolved in favour of the uC.
//
// Everything is fixed-size and static: 16 queue slots of 32 bytes, a
// 512-byte receive buffer. The main loop drives it with the three steps
// below; the firmware transfer drives it through flush_buffer().
#pragma once

#include <cstdint>

#include "ucd/link/link_port.h"

constexpr int LINK_QUEUE_SLOTS = 16;
constexpr int LINK_SLOT_SIZE = 32;
constexpr int LINK_RECEIVE_SIZE = 512;
constexpr int LINK_MAX_RETRIES = 6;
// A type variable that holds this value on entry to a receive step is set to
// PACK when the head packet is acknowledged (see link_receive_step).
constexpr int LINK_WAIT_ACK = -1;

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
  long tolvane_usec;     // how long to wait for an acknowledgement byte
  long bytes_read;       // from the line, ever (the main loop's hang-up check)
};

// Calls out of the link layer; each may be null.
struct LinkHooks {
  // A header went out or came in (on), or a packet was finished (off).
  void (*activity)(bool on);
  // The uC acknowledged a whole packet of this type.
  void (*acknowledged)(int type);
  // A track change (EOT, EOD, ATC) was dropped because the uC started a
  // packet of its own at the same time.
  void (*track_change_blocked)();
};

extern LinkState link_state;

// Starts (or restarts) the link over a port: empty queue and buffer, state
// header, old ISP codes off, the default acknowledgement wait of 100 ms.
void link_init(const LinkPort& port, const LinkHooks& hooks);

// Frames a packet of `type` with its payload (as long as the type implies)
// and queues it. Unless it is a TEXT continuation (second payload byte not
// 0), the packets that wait unsent are discarded first, except the track
// changes (EOT, EOD, ATC), which are never lost that way. A negative type
// only discards them. 1 when queued (or for a negative type), 0 when the queue is
// full or the type is no header.
int link_enqueue(int type, const uint8_t* payload);

// Writes at most one byte, or handles an acknowledgement time-out (resend
// the last byte; after six resends drop the head packet). 1 when a byte was
// written.
int link_send_step();

// Reads what the driver holds and parses it. 1 when a whole packet from the
// uC was received (its type in *type, its payload copied into `payload`,
// which holds MAX_PAYLOAD bytes), 0 when the bytes ran out first. When *type
// holds LINK_WAIT_ACK on entry and the head packet is acknowledged, *type
// becomes PACK and the step returns 0 at once.
int link_receive_step(int* type, uint8_t* payload);

// Drives the head packet to its acknowledgement: 1 when it was acknowledged,
// 0 when a packet from the uC came first (it is dropped, not dispatched) or
// when the packet was dropped after its retries and the uC stays silent.
// Never waits longer than the retries allow.
int flush_buffer();

// Sends one packet alone and waits for it: the packets queued before it are
// driven to their acknowledgements (or drops) first, then this one. 1 when
// this packet was acknowledged; 0 when it was dropped after its retries, or
// a packet from the uC came first. For the firmware transfer, whose blocks
// must each arrive, in order.
int link_send_alone(int type, const uint8_t* payload);

// The next wait the main loop needs: the acknowledgement wait in
// microseconds while a byte is unacknowledged or a packet from the uC is half
// read, 0 while a send step is due, -1 when the link has nothing to wait for.
long link_timeout_usec();

// After that wait passed in silence: a packet from the uC that stopped half
// way is dropped (at 115200 baud its bytes come 87 us apart), so neither the
// receiver nor our own next packet waits for it for ever.
void link_drop_partial();
