// The position the head unit was told last (the last reported position):
// where the next track change is counted from. Only this file writes it;
// the ATC and SYNC senders are here because both tell the head unit where
// playback stands.
#pragma once

struct ToldPosition {
  int disc = 0;
  int track = 0;
  int seconds = 0;
};

const ToldPosition& told_position();

// The head unit knows this position now: quild's event named it, or the
// head unit asked to play it (quild keeps the start of a track ucd asked for
// from ucd's own events, so the next change is told from here).
void position_told(int disc, int track, int seconds);

// Queues ATC: the track now playing. The head unit is then there.
void send_atc(int disc, int track);

// Queues SYNC: the position, play mode flags and browse mode as quild
// reports them (the last told position when it cannot).
void send_sync();

// Back to the state of a fresh process (tests).
void told_position_reset();
