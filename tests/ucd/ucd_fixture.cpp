#include "tests/ucd/ucd_fixture.h"

#include <cstdio>

#include "common/settings.h"
#include "proto/client.h"
#include "tools/quilhu/packet_format.h"
#include "ucd/headunit/audio_id.h"
#include "ucd/headunit/settings_keys.h"
#include "ucd/headunit/dispatch.h"
#include "ucd/headunit/headunit_state.h"
#include "ucd/link/link_protocol.h"
#include "ucd/link/packets.h"
#include "ucd/link/ucd_state.h"

namespace {

int nothing_pending(void*) { return 0; }
int read_nothing(void*, uint8_t*, int) { return 0; }
void write_nowhere(void*, uint8_t) {}
int never_readable(void*, long) { return 0; }

}  // namespace

UcdFixture::UcdFixture() {
  ini_flush();
  settings_keys_reset();
  hu = HeadUnitState();
  ucd = UcdState();
  audio_id_reset();
  LinkPort port;
  port.pending = nothing_pending;
  port.read = read_nothing;
  port.write_byte = write_nowhere;
  port.wait_readable = never_readable;
  link_init(port, LinkHooks{});
  quil_open(0);
}

UcdFixture::~UcdFixture() {
  quil_close_all();
  audio_id_reset();
}

void UcdFixture::packet(int type, std::vector<uint8_t> payload) {
  payload.resize(MAX_PAYLOAD);
  processpack(type, payload.data());
}

std::vector<std::string> UcdFixture::requests() {
  std::vector<Message> all = fake.requests();
  std::vector<std::string> out;
  for (; seen_ < all.size(); ++seen_) {
    const Message& m = all[seen_];
    if (m.msg_id == MSG_REGISTER_PID || m.msg_id == MSG_SET_EVENTS) continue;
    const char* name = msg_name(m.msg_id);
    char line[700];
    snprintf(line, sizeof line, "%s %d/%d/%d", name ? name : "?", m.disc, m.track, m.seconds);
    std::string s = line;
    if (m.param) s += " param=" + std::to_string(m.param);
    if (m.text[0]) s += std::string(" ") + m.text;
    out.push_back(s);
  }
  return out;
}

std::vector<std::string> UcdFixture::replies() {
  std::vector<std::string> out;
  for (int i = 0; i < link_state.count; ++i) {
    const uint8_t* slot = link_state.queue[i];
    int length = packet_payload_length(slot[0], true);
    out.push_back(format_packet(slot[0], std::vector<uint8_t>(slot + 1, slot + 1 + length)));
  }
  link_state.count = 0;
  return out;
}
