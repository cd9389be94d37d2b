// The uC's side of the serial link, for the head-unit simulator, the tests
// and the benchmarks: it owns the master side of a pseudo-terminal whose
// other side ucd opens as its serial line, and speaks the link protocol
// byte by byte as the uC does.
//
//  - Packets from ucd are taken a byte at a time: each header byte is
//    answered with HACK, each payload byte with BACK, a good checksum with
//    PACK (a bad one with 0x31, after which ucd sends the packet again).
//  - Packets to ucd go out whole; ucd answers PACK once it checked the sum.
//  - The probe byte ucd sends at start-up is answered as a current
//    controller (0x53), an old one, or not at all.
//  - Legacy packets (the old ISP codes, once enabled): every byte echoed.
//
// Faults can be injected by the index of the byte received from ucd (0 for
// the first byte after the probe): its acknowledgement dropped (as if the
// byte was lost on the line), replaced by a wrong one, or delayed; or
// nothing acknowledged at all.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct UcPacket {
  int type = 0;
  std::vector<uint8_t> payload;
  bool legacy = false;  // sent by the legacy writer (no checksum)
  std::chrono::steady_clock::time_point when;
};

class UcLink {
 public:
  enum class Fault { none, drop, wrong, delay, bnack };
  struct FaultSpec {
    Fault kind = Fault::none;
    int delay_ms = 0;
    uint8_t wrong_byte = 0x53;
  };

  // Opens a new pseudo-terminal (raw mode); throws std::runtime_error when
  // it cannot.
  UcLink();
  ~UcLink();
  UcLink(const UcLink&) = delete;
  UcLink& operator=(const UcLink&) = delete;

  // Speaks over an existing serial line instead of its own pseudo-terminal
  // (the host side of an emulated board's UART, a real serial port): opened
  // raw at 115200 baud. false and a message in *error when it cannot.
  bool use_tty(const std::string& path, std::string* error);

  int fd() const { return master_; }
  // The path of the other side, for ucd's /dev/ttyS1.
  const std::string& slave_path() const { return slave_path_; }

  // How to answer the probe byte: a byte, or -1 for no answer.
  void set_probe_answer(int byte) { probe_answer_ = byte; }
  // The old ISP codes are on: 0xfe and 0xfc from ucd are legacy packets.
  void set_legacy(bool on) { legacy_ = on; }
  void set_fault(long byte_index, const FaultSpec& f) { faults_[byte_index] = f; }
  // A uC that answers nothing; switching starts its receiver afresh, as a
  // uC that comes back does.
  void set_never_ack(bool on) {
    never_ack_ = on;
    reset_receiver();
  }
  // A uC that rejects every payload byte (BNACK) while on.
  void set_reject_payloads(bool on) { reject_payloads_ = on; }
  // Called with each packet of ucd's as it completes (after its last
  // acknowledgement went out, before the next byte is read), so a test
  // can change the uC's behaviour at an exact packet boundary.
  void set_on_packet(std::function<void(const UcPacket&)> f) { on_packet_ = std::move(f); }
  // Forgets a packet of ucd's that was being received (as a uC that gave
  // up on it).
  void reset_receiver() {
    rx_ = Rx::header;
    packet_.clear();
  }

  // Reads and answers what ucd sent, waiting up to `timeout_ms` for the
  // first byte (0: only what is there). Whole packets are queued for
  // take(). Returns how many packets were completed.
  int poll(int timeout_ms);
  // Polls until a packet of `type` (-1: any) arrives; true and the packet
  // in *out (removed from the queue with everything before it) when one
  // came within `timeout_ms`.
  bool wait_for(int type, int timeout_ms, UcPacket* out = nullptr);
  // Packets received and not taken yet.
  std::deque<UcPacket>& received() { return received_; }
  bool take(UcPacket* out);

  // Sends a packet to ucd and waits up to `timeout_ms` for its PACK,
  // answering ucd's own bytes meanwhile. A 0x31 or 0x53 from ucd makes it
  // send again (at most 3 times). true when acknowledged.
  bool send(int type, const std::vector<uint8_t>& payload, int timeout_ms = 2000);
  // Sends bytes as they are, with no framing (garbage, half packets).
  void send_raw(const std::vector<uint8_t>& bytes);

  // Counters.
  long bytes_from_ucd() const { return byte_index_; }
  long probes_seen() const { return probes_; }
  // True once the other side closed (ucd exited).
  bool hung_up() const { return hung_up_; }

 private:
  enum class Rx { header, payload, checksum, legacy_payload };
  void handle_byte(uint8_t b);
  void answer(uint8_t ack, long index);
  void deliver(bool legacy);
  int read_some(int timeout_ms, uint8_t* buf, int max);

  // After this long without a byte, a half-received packet is dropped.
  static constexpr int STALE_PACKET_MS = 1500;
  std::chrono::steady_clock::time_point last_byte_;
  int master_ = -1;
  std::string slave_path_;
  int probe_answer_ = 0x53;
  bool legacy_ = false;
  bool never_ack_ = false;
  bool reject_payloads_ = false;
  std::map<long, FaultSpec> faults_;

  Rx rx_ = Rx::header;
  std::vector<uint8_t> packet_;
  int expect_ = 0;  // payload bytes still to come
  long byte_index_ = 0;
  long probes_ = 0;
  bool hung_up_ = false;
  // While we wait for the PACK of our own packet.
  bool awaiting_pack_ = false;
  int send_verdict_ = 0;  // 1 PACK, -1 rejected
  std::deque<UcPacket> received_;
  std::function<void(const UcPacket&)> on_packet_;
};
