// Audio ID: spoken information for head units without a display. A disc
// announcement runs a script of steps (audioid.S.N keys of the settings
// file: prompts, the spoken disc name, waits, playing the disc); a track
// announcement plays a list of prompts and spoken names (audioid.3.N). The
// files are played one after another by quild's player; each report of the
// player (a file now playing, the player stopped) or the end of a pause is a
// step event that moves the announcement on. At its end the uC gets
// AUDIO_ID_DONE.
#pragma once

constexpr int AUDIO_ID_WAIT = 0;     // stop until the next step event
constexpr int AUDIO_ID_GO_ON = 1;    // run the next step at once
constexpr int AUDIO_ID_END = 2;      // no more steps

// The most paths a track announcement plays.
constexpr int AUDIO_ID_MAX_PATHS = 15;

// Steps are pending: the main loop counts Audio ID as running.
bool audio_id_running();

// disc < 0: cancel (track < 0 also ends the announcement; the dispatcher
// cancels with -1, -1, a seek with -1, 1); disc 0: step event; disc > 0,
// track 0: announce the disc; track > 0: announce the track. Returns 0.
int run_audio_id(int disc, int track);

// One step of a disc announcement: AUDIO_ID_WAIT, AUDIO_ID_GO_ON or
// AUDIO_ID_END.
int execute_audio_id_command(int sequence, int index, int disc, int track);

// Starts a pause ("2.5" is 2 s 50 ms, "2.50" is 2.5 s) that ends with a byte
// in the wake-up pipe. Returns 0.
int start_wait(const char* text);

// SIGALRM writes one byte into the wake-up pipe while it is open.
void install_alarm_handler();

// Closes the wake-up pipe when it is open.
void close_wait_channel();

// Back to the state of a fresh process (tests).
void audio_id_reset();
