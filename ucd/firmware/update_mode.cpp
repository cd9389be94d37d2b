/*
 * The update mode is one process-wide value, UPDATE_NONE until it is set.
 */
#include "ucd/firmware/update_mode.h"

namespace {
int mode = UPDATE_NONE;
}

int update_mode() { return mode; }
void set_update_mode(int m) { mode = m; }
