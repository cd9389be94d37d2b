/*
 * Defines ucd, the single process-wide UcdState object.
 */
#include "ucd/link/ucd_state.h"

UcdState ucd;
