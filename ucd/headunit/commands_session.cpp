// SESSION, UC_ID and SETTINGS from the uC, and its request for ours.
#include "ucd/headunit/commands.h"

#include "common/log.h"
#include "ucd/headunit/session.h"

namespace {
constexpr const char* TAG = "processpack";
}

void cmd_session(const uint8_t* p) {
  LOG(0, TAG, "Got Session: mode %i, run type %i, lot %02x %02x\n", p[0], p[1], p[2], p[3]);
  handle_session(p);
}

void cmd_req_settings(const uint8_t*) {
  LOG(0, TAG, "Got Req Settings, sending settings\n");
  send_settings();
}

void cmd_settings(const uint8_t* p) {
  LOG(0, TAG, "Got Settings\n");
  handle_settings(p);
}

void cmd_uc_id(const uint8_t* p) {
  LOG(0, TAG, "Got uC ID\n");
  handle_uc_id(p);
}
