#include "fuzz/fuzz_ucd.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "common/device_root.h"
#include "common/settings.h"
#include "fuzz/fuzz_support.h"
#include "proto/client.h"
#include "proto/message.h"
#include "ucd/headunit/audio_id.h"
#include "ucd/headunit/settings_keys.h"
#include "ucd/headunit/headunit_state.h"
#include "ucd/link/link_protocol.h"
#include "ucd/link/packets.h"
#include "ucd/link/ucd_state.h"

MemoryUc uc;

namespace {

// Answers a byte the way a uC that takes everything does.
void acknowledge(uint8_t) {
  if (!uc.acknowledge || link_state.count == 0) return;
  int sent = link_state.send_position;
  int length = packet_payload_length(link_state.queue[0][0], link_state.old_isp);
  if (sent == 1) {
    uc.from_uc.push_back(HACK);
  } else if (sent > length + 1) {
    const uint8_t* slot = link_state.queue[0];
    if (slot[0] == FIRMWARE_DATA) uc.firmware.emplace_back(slot + 1, slot + 1 + length);
    uc.from_uc.push_back(PACK);
  } else {
    uc.from_uc.push_back(BACK);
  }
}

LinkPort memory_port() {
  LinkPort p;
  p.pending = [](void*) { return static_cast<int>(uc.from_uc.size()); };
  p.read = [](void*, uint8_t* buf, int max) {
    int n = 0;
    while (n < max && !uc.from_uc.empty()) {
      buf[n++] = uc.from_uc.front();
      uc.from_uc.pop_front();
    }
    return n;
  };
  p.write_byte = [](void*, uint8_t b) {
    uc.written.push_back(b);
    acknowledge(b);
  };
  p.wait_readable = [](void*, long) { return uc.from_uc.empty() ? 0 : 1; };
  return p;
}

void answer(Message& m) {
  static const char* const names[] = {"AC/DC: \"Live\" <1979>?", "Unknown Artist", "a|b\\c*d",
                                      "Twelve chars", ""};
  m.status = STATUS_DONE;
  switch (m.msg_id) {
    case MSG_GET_NUM_DISCS:
      m.disc = 4;
      break;
    case MSG_GET_NUM_TRACKS:
      m.track = m.disc == 2 ? 0 : 12;
      break;
    case MSG_STATUS:
      m.disc = 3, m.track = 5, m.seconds = 42, m.param = PLAYSTATE_DISC;
      break;
    case MSG_NEXT_TRACK:
      m.track = m.track < 0 ? 4 : 6;
      break;
    case MSG_GET_TRACK_LENGTH:
      m.seconds = (m.track & 1) ? 0 : 185;
      break;
    case MSG_GET_MODE:
      m.param = MODE_REPEAT_TRACK;
      break;
    case MSG_GET_DISC_NAME:
    case MSG_GET_TRACK_TITLE:
    case MSG_GET_TRACK_ARTIST:
    case MSG_GET_TRACK_DB_TITLE:
    case MSG_GET_TRACK_GENRE:
    case MSG_GET_TRACK_ALBUM:
    case MSG_GET_TRACK_PLAYLIST:
    case MSG_GET_TRACK_FILE:
      msg_set_text(&m, names[static_cast<unsigned>(m.disc + m.track) % 5]);
      break;
    default:
      break;
  }
}

void serve(int listen_fd) {
  for (;;) {
    int fd = accept(listen_fd, nullptr, nullptr);
    if (fd < 0) continue;
    std::thread([fd] {
      Message m;
      for (;;) {
        size_t got = 0;
        while (got < sizeof m) {
          ssize_t n = recv(fd, reinterpret_cast<char*>(&m) + got, sizeof m - got, 0);
          if (n <= 0) {
            close(fd);
            return;
          }
          got += static_cast<size_t>(n);
        }
        answer(m);
        if (send(fd, &m, sizeof m, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof m)) {
          close(fd);
          return;
        }
      }
    }).detach();
  }
}

}  // namespace

void fuzz_quild_start() {
  static const bool started = [] {
    fuzz_root();
    sockaddr_un a;
    memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    if (!dev_path_buf(QUIL_SOCKET, a.sun_path, sizeof a.sun_path)) abort();
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 8) != 0)
      abort();
    std::thread(serve, fd).detach();
    install_alarm_handler();
    return true;
  }();
  (void)started;
}

void fuzz_ucd_restart(bool old_isp) {
  fuzz_quild_start();
  ini_flush();
  hu = HeadUnitState();
  ucd = UcdState();
  audio_id_reset();
  settings_keys_reset();
  uc = MemoryUc();
  link_init(memory_port(), LinkHooks{});
  link_state.old_isp = old_isp;
  quil_open(0);
}

void fuzz_check_link() {
  FUZZ_CHECK(link_state.fill >= 0 && link_state.fill <= LINK_RECEIVE_SIZE);
  FUZZ_CHECK(link_state.parse >= 0 && link_state.parse <= link_state.fill);
  FUZZ_CHECK(link_state.count >= 0 && link_state.count <= LINK_QUEUE_SLOTS);
  if (link_state.count > 0) {
    int length = packet_payload_length(link_state.queue[0][0], link_state.old_isp);
    FUZZ_CHECK(length >= 0);
    FUZZ_CHECK(link_state.send_position >= 0 && link_state.send_position <= length + 2);
  }
}
