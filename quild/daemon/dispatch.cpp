/*
 * Routes each request record to its handler through one array indexed by message id, filled from
 * the three groups' tables. Ids outside 1 to 69, or named by no row, get STATUS_REFUSED and run
 * nothing. handler_tables_ok walks the same tables and rejects what the fill would drop or
 * overwrite.
 */
#include "quild/daemon/dispatch.h"

#include "common/log.h"
#include "proto/message.h"

namespace {

constexpr int32_t MAX_ID = 70;

const HandlerEntry* const groups[] = {session_handlers, query_handlers, playback_handlers};

struct Table {
  Handler by_id[MAX_ID] = {};
  Table() {
    for (const HandlerEntry* group : groups)
      for (const HandlerEntry* e = group; e->handler; ++e)
        if (e->msg_id > 0 && e->msg_id < MAX_ID) by_id[e->msg_id] = e->handler;
  }
};

const Table& table() {
  // Built on the first dispatch; with a repeated id the later row wins.
  static const Table t;
  return t;
}

}  // namespace

void dispatch(Message* m, int slot) {
  Handler h = (m->msg_id > 0 && m->msg_id < MAX_ID) ? table().by_id[m->msg_id] : nullptr;
  if (!h) {
    LOG(1, "dispatch", "quild: Unhandled Packet\n");
    m->status = STATUS_REFUSED;
    return;
  }
  h(m, slot);
}

bool dispatch_table_ok() { return handler_tables_ok(groups, sizeof groups / sizeof groups[0]); }

bool handler_tables_ok(const HandlerEntry* const tables[], size_t count) {
  bool seen[MAX_ID] = {};
  for (size_t t = 0; t < count; ++t) {
    for (const HandlerEntry* e = tables[t]; e->handler; ++e) {
      if (e->msg_id <= 0 || e->msg_id >= MAX_ID || !msg_name(e->msg_id) || seen[e->msg_id]) return false;
      seen[e->msg_id] = true;
    }
  }
  return true;
}
