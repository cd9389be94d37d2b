/*
 * Implements the fixture's setup and its three helpers. The constructor puts every piece of ucd
 * state back to its starting value, then opens the command connection last. packet pads the
 * payload before dispatch. requests and replies keep their own counters into the fake quild's log
 * and the uC's received packets, so each call returns only what is new and formats it as text.
 */
#include "tests/ucd/ucd_fixture.h"

#include <cstdio>

#include "common/settings.h"
#include "proto/client.h"
#include "tools/quilhu/packet_format.h"
#include "ucd/firmware/update_mode.h"
#include "ucd/headunit/audio_id.h"
#include "ucd/headunit/dispatch.h"
#include "ucd/headunit/headunit_state.h"
#include "ucd/headunit/settings_keys.h"
#include "ucd/headunit/told_position.h"
#include "ucd/link/link_protocol.h"
#include "ucd/packets/packet_types.h"

UcdFixture::UcdFixture() {
  ini_flush();
  settings_keys_reset();
  hu = HeadUnitState();
  told_position_reset();
  set_update_mode(UPDATE_NONE);
  audio_id_reset();
  // The link gets no hooks, so acknowledgements and lost track changes go unreported in these
  // tests.
  link_init(memory_port(&uc), LinkHooks{});
  quil_open(0);
}

UcdFixture::~UcdFixture() {
  quil_close_all();
  audio_id_reset();
}

void UcdFixture::packet(int type, std::vector<uint8_t> payload) {
  // Handlers read payload bytes at fixed offsets, so a short payload is padded with zeros to
  // MAX_PAYLOAD.
  payload.resize(MAX_PAYLOAD);
  processpack(type, payload.data());
}

std::vector<std::string> UcdFixture::requests() {
  std::vector<Message> all = fake.requests();
  std::vector<std::string> out;
  for (; seen_ < all.size(); ++seen_) {
    const Message& m = all[seen_];
    // Registration and event subscriptions are left out so the lists hold only the handlers' own
    // requests.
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
  // Sends whatever the link has queued to the in-memory uC first, so packets still waiting count
  // as replies.
  drain_link(uc);
  std::vector<std::string> out;
  for (; replied_ < uc.packets.size(); ++replied_) {
    const std::vector<uint8_t>& p = uc.packets[replied_];
    out.push_back(format_packet(p[0], std::vector<uint8_t>(p.begin() + 1, p.end())));
  }
  return out;
}
