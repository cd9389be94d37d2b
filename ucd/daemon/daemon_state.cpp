/*
 * Defines the single UcdState that the daemon's files share through the extern.
 */
#include "ucd/daemon/daemon_state.h"

UcdState ucd;
