// The track-change rules: quild's status events turned into packets for
// the uC (EOT, EOD, ATC or SYNC), counted from the position the head unit
// was told last (told_position.h). During an announcement an event is a
// step of Audio ID instead.
#pragma once

// Applies the rules to one status event: `playing` 1 or 0 (stopped); disc
// and track -1 for a single file, whose path is `text`.
void handle_status_event(int playing, int disc, int track, int seconds, const char* text);
