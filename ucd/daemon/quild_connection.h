// ucd's connections to quild (the command and the event connection of the
// client library): made at start-up, and made again whenever quild has gone
// away (its event connection closed) and may be back, at most once a
// second from the main loop. Meanwhile every request fails at once and ucd
// answers the uC as it does without quild.
#pragma once

// Start-up: two attempts 2 s apart, else "protocol only mode" for now.
// Nothing at all with uC_CONTROLL_OFF set.
void quild_connect_at_startup();

// Microseconds until the next attempt is due; -1 while connected (or when
// no connection is wanted).
long quild_reconnect_usec();

// Tries again when an attempt is due. After a new connection the head
// unit's session settings are given to the new quild.
void quild_reconnect_if_due();

// Reads one status event from the event connection and applies the
// track-change rules; an event that cannot be read is dropped.
void read_status_event();
