// The link protocol between ucd and the uC: packets framed by their type
// byte and a checksum, sent one byte at a time with an acknowledgement after
// each byte, a small send queue with retries and drops, and collisions
// resolved in favour of the uC.
//
// The state is this file's own (16 queue slots of 32 bytes, a 512-byte
// receive buffer); the rest of ucd reaches it only through the verbs below.
// The main loop waits as link_timeout_usec() says and then runs a receive
// step (the line is readable) or link_time_out() (it stayed silent); between
// them it queues packets and sends the next byte when one is due. The
// firmware transfer sends its blocks with link_send_alone(), the legacy
// writer with link_send_legacy(): both over the same port, so a test or a
// fuzz target that injects a port reaches every path.
#pragma once

#include <cstdint>

#include "ucd/link/link_port.h"
#include "ucd/packets/packet_types.h"

constexpr int LINK_QUEUE_SLOTS = 16;
constexpr int LINK_SLOT_SIZE = 32;
constexpr int LINK_RECEIVE_SIZE = 512;
constexpr int LINK_MAX_RETRIES = 6;
constexpr long LINK_DEFAULT_ACK_WAIT_USEC = 100000;
constexpr long LINK_DEFAULT_LEGACY_WAIT_USEC = 50000;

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

// What a receive step found.
enum class LinkEvent {
  nothing,       // the bytes ran out first
  packet,        // a whole packet from the uC (in the LinkPacket)
  acknowledged,  // the uC took the head packet of our queue
};

struct LinkPacket {
  int type = 0;
  uint8_t payload[MAX_PAYLOAD] = {};
};

// Starts (or restarts) the link over a port: empty queue and buffer, old
// ISP codes off, the default waits.
void link_init(const LinkPort& port, const LinkHooks& hooks);

// How long to wait for an acknowledgement byte (uC_TOLVANE_TIMEOUT), and for
// the uC's answer to a legacy or probe byte (uC_ISP_TIMEOUT).
void link_set_ack_wait(long usec);
long link_ack_wait();
void link_set_legacy_wait(long usec);

// The uC announced the old ISP codes (its SESSION), or asked for firmware
// the current way (which ends them).
void link_set_old_isp(bool on);
bool link_old_isp();

// Frames a packet of `type` with its payload (as long as the type implies)
// and queues it. Unless it is a TEXT continuation (second payload byte not
// 0), the packets that wait unsent are discarded first, except the track
// changes (EOT, EOD, ATC), which are never lost that way. A negative type
// only discards them. 1 when queued (or for a negative type), 0 when the
// queue is full or the type is no header.
int link_enqueue(int type, const uint8_t* payload);

// Writes at most one byte, or handles an acknowledgement time-out (resend
// the last byte; after six resends drop the head packet). 1 when a byte was
// written.
int link_send_step();

// True when the next byte of ours may go out now (nothing of ours waits
// for an acknowledgement): the main loop sends it in the same pass.
bool link_send_due();

// Reads what the driver holds and parses it up to the first thing worth
// telling: a whole packet from the uC (acknowledged on the line; its type
// and payload in *packet), the acknowledgement of our head packet, or
// nothing when the bytes ran out. Call again until it says nothing.
LinkEvent link_receive_step(LinkPacket* packet);

// The next wait the main loop needs: the acknowledgement wait in
// microseconds while a byte is unacknowledged or a packet from the uC is half
// read, 0 while a send step is due, -1 when the link has nothing to wait for.
long link_timeout_usec();

// That wait passed in silence: a packet from the uC that stopped half way
// is dropped (at 115200 baud its bytes come 87 us apart), so neither the
// receiver nor our own next packet waits for it for ever; then the due send
// step, or the resend of an unacknowledged byte.
void link_time_out();

// Sends one packet alone and waits for it: the packets queued before it are
// driven to their acknowledgements (or drops) first, then this one. 1 when
// this packet was acknowledged; 0 when it was dropped after its retries, or
// a packet from the uC came first (that packet is not dispatched). For the
// firmware transfer, whose blocks must each arrive, in order. Never waits
// longer than the retries allow.
int link_send_alone(int type, const uint8_t* payload);

// Sends a legacy packet (OLD_FIRMWARE_DATA, OLD_PLD_DONE) with the unframed
// writer of legacy.h over the link's port. 1 when it went out.
int link_send_legacy(int type, const uint8_t* payload);

// Controller detection over the link's port (legacy.h): 1 when the uC
// speaks the current protocol.
int link_probe_controller();

// Bytes read from the line, ever (the main loop's hang-up check).
long link_bytes_read();

// A read-only view of the state, for tests, fuzz targets and benchmarks.
struct LinkStatus {
  int queued;         // packets in the queue, the head first
  int send_position;  // bytes of the head packet written
  int fill;           // bytes held in the receive buffer
  int parse;          // of which belong to the packet being parsed
  bool awaiting_ack;
  bool send_pending;
  bool receiving;     // a packet from the uC is half read
};
LinkStatus link_status();
// Copies queued packet i as it goes on the line (type, payload, checksum)
// into `out` (LINK_SLOT_SIZE bytes); its length, 0 when there is none.
int link_queued_frame(int i, uint8_t* out);
