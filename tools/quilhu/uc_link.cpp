#include "tools/quilhu/uc_link.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "ucd/packets/packet_fields.h"
#include "ucd/packets/packet_types.h"

namespace {

using Clock = std::chrono::steady_clock;

int remaining_ms(Clock::time_point end) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

UcLink::UcLink() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
    throw std::runtime_error("no pseudo-terminal");
  const char* name = ptsname(master_);
  if (!name) throw std::runtime_error("no pseudo-terminal name");
  slave_path_ = name;
  // Raw from the start: nothing we write may come back as an echo before
  // ucd has configured its side.
  termios tio;
  if (tcgetattr(master_, &tio) == 0) {
    cfmakeraw(&tio);
    tcsetattr(master_, TCSANOW, &tio);
  }
}

bool UcLink::use_tty(const std::string& path, std::string* error) {
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios tio;
  if (fd < 0 || tcgetattr(fd, &tio) != 0) {
    *error = path + ": " + strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  cfmakeraw(&tio);
  cfsetispeed(&tio, B115200);
  cfsetospeed(&tio, B115200);
  tcsetattr(fd, TCSANOW, &tio);
  tcflush(fd, TCIOFLUSH);
  close(master_);
  master_ = fd;
  slave_path_ = path;
  return true;
}

UcLink::~UcLink() {
  if (master_ >= 0) close(master_);
}

int UcLink::read_some(int timeout_ms, uint8_t* buf, int max) {
  pollfd p = {master_, POLLIN, 0};
  int r = ::poll(&p, 1, timeout_ms);
  if (r <= 0) return 0;
  ssize_t n = read(master_, buf, static_cast<size_t>(max));
  if (n < 0) {
    // EIO: nobody holds the other side (before ucd opened it, or after it
    // exited). Don't spin on it.
    if (errno == EIO) {
      hung_up_ = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms > 10 ? 10 : timeout_ms));
    }
    return 0;
  }
  hung_up_ = false;
  return static_cast<int>(n);
}

void UcLink::answer(uint8_t ack, long index) {
  if (never_ack_) return;
  auto f = faults_.find(index);
  if (f != faults_.end()) {
    switch (f->second.kind) {
      case Fault::delay:
        std::this_thread::sleep_for(std::chrono::milliseconds(f->second.delay_ms));
        break;
      case Fault::wrong:
        ack = f->second.wrong_byte;
        break;
      case Fault::bnack:
        ack = BNACK;
        break;
      default:
        break;
    }
  }
  ssize_t r = write(master_, &ack, 1);
  (void)r;
}

void UcLink::deliver(bool legacy) {
  UcPacket p;
  p.type = packet_.empty() ? 0 : packet_[0];
  if (packet_.size() > 1) {
    size_t end = legacy ? packet_.size() : packet_.size() - 1;  // without the checksum
    p.payload.assign(packet_.begin() + 1, packet_.begin() + static_cast<long>(end));
  }
  p.legacy = legacy;
  p.when = Clock::now();
  packet_.clear();
  rx_ = Rx::header;
  received_.push_back(std::move(p));
  if (on_packet_) on_packet_(received_.back());
}

void UcLink::handle_byte(uint8_t b) {
  if (awaiting_pack_) {
    // Our packet is out: only its verdict counts. A header ucd sent at the
    // same time is dropped by ucd itself when it sees ours.
    if (b == PACK) send_verdict_ = 1;
    if (b == CSUM_NACK || b == RESYNC) send_verdict_ = -1;
    return;
  }
  if (rx_ == Rx::header && b == PROBE_BYTE) {
    ++probes_;
    if (probe_answer_ >= 0) {
      uint8_t a = static_cast<uint8_t>(probe_answer_);
      ssize_t r = write(master_, &a, 1);
      (void)r;
    }
    return;
  }
  long index = byte_index_++;
  auto f = faults_.find(index);
  if (f != faults_.end() && f->second.kind == Fault::drop) return;  // lost on the line
  bool wrong = f != faults_.end() && f->second.kind == Fault::wrong;
  bool bnack = f != faults_.end() && f->second.kind == Fault::bnack;
  if (reject_payloads_ && rx_ == Rx::payload) {
    bnack = true;
    answer(BNACK, index);
    packet_.resize(1);
    expect_ = packet_payload_length(packet_[0], false);
    return;
  }
  switch (rx_) {
    case Rx::header: {
      if (legacy_ && (b == OLD_FIRMWARE_DATA || b == OLD_PLD_DONE)) {
        packet_.assign(1, b);
        answer(b, index);
        if (b == OLD_PLD_DONE) {
          deliver(true);
        } else {
          rx_ = Rx::legacy_payload;
          expect_ = -1;  // known after the first payload byte
        }
        return;
      }
      int length = packet_payload_length(b, false);
      if (length < 0) return;  // a control byte of ucd's (PACK, 0x31, 0x53)
      packet_.assign(1, b);
      expect_ = length;
      rx_ = length > 0 ? Rx::payload : Rx::checksum;
      answer(HACK, index);
      if (wrong || bnack) packet_.clear(), rx_ = Rx::header;  // ucd starts it again
      return;
    }
    case Rx::payload:
      packet_.push_back(b);
      if (--expect_ == 0) rx_ = Rx::checksum;
      answer(BACK, index);
      if (wrong) packet_.clear(), rx_ = Rx::header;
      if (bnack) {  // ucd sends the payload again from its first byte
        packet_.resize(1);
        expect_ = packet_payload_length(packet_[0], false);
        rx_ = Rx::payload;
      }
      return;
    case Rx::checksum: {
      packet_.push_back(b);
      unsigned sum = 0;
      for (uint8_t x : packet_) sum += x;
      if ((sum & 0xff) != 0) {
        answer(CSUM_NACK, index);
        packet_.clear();
        rx_ = Rx::header;
        return;
      }
      answer(PACK, index);
      if (wrong || bnack) {
        packet_.clear();
        rx_ = Rx::header;
        return;
      }
      deliver(false);
      return;
    }
    case Rx::legacy_payload:
      packet_.push_back(b);
      if (expect_ < 0) expect_ = (b == 1 ? 1 : b == 2 ? 3 : 9);
      answer(b, index);
      if (static_cast<int>(packet_.size()) - 1 >= expect_) deliver(true);
      return;
  }
}

int UcLink::poll(int timeout_ms) {
  size_t before = received_.size();
  uint8_t buf[256];
  int n = read_some(timeout_ms, buf, sizeof buf);
  while (n > 0) {
    // A packet of ucd's that stopped half way long ago is over: ucd has
    // given up on it (or lost its queue), and what comes now is new.
    auto now = Clock::now();
    if (rx_ != Rx::header && now - last_byte_ > std::chrono::milliseconds(STALE_PACKET_MS))
      reset_receiver();
    last_byte_ = now;
    for (int i = 0; i < n; ++i) handle_byte(buf[i]);
    n = read_some(0, buf, sizeof buf);
  }
  return static_cast<int>(received_.size() - before);
}

bool UcLink::take(UcPacket* out) {
  if (received_.empty()) return false;
  if (out) *out = std::move(received_.front());
  received_.pop_front();
  return true;
}

bool UcLink::wait_for(int type, int timeout_ms, UcPacket* out) {
  auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    while (!received_.empty()) {
      UcPacket p = std::move(received_.front());
      received_.pop_front();
      if (type < 0 || p.type == type) {
        if (out) *out = std::move(p);
        return true;
      }
    }
    int left = remaining_ms(end);
    if (left == 0) return false;
    poll(left < 20 ? left : 20);
  }
}

bool UcLink::send(int type, const std::vector<uint8_t>& payload, int timeout_ms) {
  auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  // A packet of ucd's that has begun is taken in whole first.
  while (rx_ != Rx::header && remaining_ms(end) > 0) poll(5);
  std::vector<uint8_t> frame = packet_frame(type, payload);
  for (int attempt = 0; attempt < 4; ++attempt) {
    awaiting_pack_ = true;
    send_verdict_ = 0;
    send_raw(frame);
    while (send_verdict_ == 0 && remaining_ms(end) > 0) {
      uint8_t buf[64];
      int n = read_some(remaining_ms(end) < 20 ? remaining_ms(end) : 20, buf, sizeof buf);
      // A packet of ucd's may begin here, right behind our PACK: its bytes
      // are as fresh as those poll() reads, or the next poll() would take
      // that packet for one that stopped long ago and drop it.
      if (n > 0) last_byte_ = Clock::now();
      for (int i = 0; i < n; ++i) {
        handle_byte(buf[i]);
        if (send_verdict_ != 0) awaiting_pack_ = false;  // the rest is ucd's own
      }
    }
    awaiting_pack_ = false;
    if (send_verdict_ == 1) return true;
    if (send_verdict_ == 0) return false;
  }
  return false;
}

void UcLink::send_raw(const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}
