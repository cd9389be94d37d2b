// Building message records in tests: zero-filled, status 100 ("done"),
// the given fields set and the text copied with its terminator.
#pragma once

#include <cstdint>

#include "proto/message.h"

Message make_msg(int32_t id, int32_t disc = 0, int32_t track = 0, int32_t seconds = 0,
                 int32_t param = 0, const char* text = "");
