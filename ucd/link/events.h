// quild's status events turned into packets for the uC (EOT, EOD, ATC,
// SYNC), and the two senders of position packets.
#pragma once

// Queues ATC: the track now playing.
void send_atc(int disc, int track);

// Queues SYNC: the position, play mode flags and browse mode as quild
// reports them (the last reported position when it cannot).
void send_sync();

// Applies the event rules to one status event: `playing` 1 or 0 (stopped);
// disc and track -1 for a single file, whose path is `text`.
void handle_status_event(int playing, int disc, int track, int seconds, const char* text);

// Reads one event from the event connection and applies the rules; an event
// that cannot be read is dropped.
void read_status_event();
