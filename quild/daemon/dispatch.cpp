#include "quild/daemon/dispatch.h"

#include <initializer_list>

#include "common/log.h"

namespace {

constexpr int32_t MAX_ID = 70;

struct Table {
  Handler by_id[MAX_ID] = {};
  Table() {
    for (const HandlerEntry* group : {session_handlers, query_handlers, playback_handlers})
      for (const HandlerEntry* e = group; e->handler; ++e)
        if (e->msg_id > 0 && e->msg_id < MAX_ID) by_id[e->msg_id] = e->handler;
  }
};

const Table& table() {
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
