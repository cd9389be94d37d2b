// ucd's one select() loop: the serial line, quild's events and the wake-up
// pipe, with the time-out the link needs.
#pragma once

// The hooks the link layer calls: the activity light (and, the first time,
// the companion check) and the acknowledged-packet hook.
struct LinkHooks;
LinkHooks ucd_link_hooks();

// One pass: waits, then serves what is ready.
void main_pass();

[[noreturn]] void main_loop();
