// Start-up of the media daemon, in order: logging, key file, tables,
// library, signals, socket, program table and started programs, settings,
// interval timer. Returns the listening socket for the main loop.
#pragma once

#include <cstddef>

int quild_startup();

// The end after MSG_QUIT or SIGTERM: a running bookmark write finishes, the
// position of a playing bookmark disc is saved, the player is stopped and
// reaped, the socket is closed and its file removed, the drive flushed.
void quild_shutdown();

// The library modification stamp: `modification` from /dos/quilrig.ini, else
// the checksum at the start of /tmp/md5pl's first line, else "0".
void compute_modification(char* out, size_t size);

// Reads random, announce, disable_text and swap_channels.
void apply_settings();

// Never returns: the daemon sleeps for ever after a failed integrity check.
[[noreturn]] void idle_forever();
