// Dispatch of one request record: a table from message id to handler. The
// handler edits the record in place; the main loop sends it back.
#pragma once

#include <cstddef>

#include "proto/message.h"

using Handler = void (*)(Message* m, int slot);

struct HandlerEntry {
  int32_t msg_id;
  Handler handler;
};

void dispatch(Message* m, int slot);

// True when the handler tables are sound: every id they name is a message
// id (1 to 69), none twice. Checked once at start-up, so that a row the
// table would drop never goes unnoticed.
bool dispatch_table_ok();
// The same check over any `count` tables (each ending with {0, nullptr}).
bool handler_tables_ok(const HandlerEntry* const tables[], size_t count);

// The handler tables of each group of messages, ending with {0, nullptr}.
extern const HandlerEntry session_handlers[];
extern const HandlerEntry query_handlers[];
extern const HandlerEntry playback_handlers[];
