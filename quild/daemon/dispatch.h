// Dispatch of one request record: a table from message id to handler. The
// handler edits the record in place; the main loop sends it back.
#pragma once

#include "proto/message.h"

using Handler = void (*)(Message* m, int slot);

struct HandlerEntry {
  int32_t msg_id;
  Handler handler;
};

void dispatch(Message* m, int slot);

// The handler tables of each group of messages, ending with {0, nullptr}.
extern const HandlerEntry session_handlers[];
extern const HandlerEntry query_handlers[];
extern const HandlerEntry playback_handlers[];
