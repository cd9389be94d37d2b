// processpack: every packet the uC sends, once received intact, is handed
// here and carried out through the handler of its type.
#pragma once

#include <cstdint>

// Handles one packet; returns 1 for every type (an unknown type is logged).
int processpack(int type, const uint8_t* payload);

// True when the handler table is sound: every type it names is a header of
// the link, none twice. Checked once at start-up.
bool dispatch_table_ok();
