// Players that fail at once, one after the other: a player that cannot
// play anything (no sound device, a program that does not start) ends as
// soon as it starts, and a disc would step through its tracks at full
// speed, starting hundreds of players a second and filling the log. After a
// few such failures in a row the stepping stops; the next request plays
// again.
#pragma once

// Immediate failures in a row after which playback stops.
constexpr int PLAYER_FAILURES_IN_A_ROW = 5;
// A player that fails within this long failed at once.
constexpr long PLAYER_FAILURE_WINDOW_MS = 1000;

// A player was started now.
void player_failures_started();
// A client stopped the player: the count starts afresh.
void player_failures_reset();

// The player ended with this wait status (not by our own stop). True when it
// was the last of PLAYER_FAILURES_IN_A_ROW immediate failures: the caller
// stops playback. The count starts afresh then, and after any player that
// played or ended well.
bool player_failures_ended(int status);
