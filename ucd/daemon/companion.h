// The companion program /dos/kestro, started once, ten seconds after the
// link first moves a packet, when disc 10 of the library is named for it.
#pragma once

// The one-time check; runs the launch on its first call only.
void companion_check();
