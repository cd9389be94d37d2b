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

// Announces a disc: runs its script (audioid.1.N when the browse mode is
// the one of the last announcement, audioid.2.N when it changed,
// audioid.0.N while an announcement is active: a step to another disc).
void audio_id_announce_disc(int disc);

// Announces a track: plays the prompts and spoken names of audioid.3.N.
void audio_id_announce_track(int disc, int track);

// A step event: the player reported a file now playing or stopped, or a
// pause ended. Moves the announcement on.
void audio_id_step();

// The pause timer fired: the wake-up pipe closes, a pending step runs, and
// an AUDIO_ID_DONE that waited for the pause goes out.
void audio_id_pause_ended();

// Cancels what is pending (a seek): the announcement stays active, so that
// the next disc announcement counts as stepping to another disc.
void audio_id_suspend();

// Cancels the announcement (a PLAY, STOP, SESSION or menu key).
void audio_id_cancel();

// One step of a disc announcement: AUDIO_ID_WAIT, AUDIO_ID_GO_ON or
// AUDIO_ID_END.
int execute_audio_id_command(int sequence, int index, int disc, int track);

// Starts a pause ("2.5" is 2 s 50 ms, "2.50" is 2.5 s) that ends with a byte
// in the wake-up pipe (the signal pipe of common/signal_pipe.h, open only
// during a pause). Returns 0.
int start_wait(const char* text);

// SIGALRM writes one byte into the wake-up pipe while it is open.
void install_alarm_handler();

// Closes the wake-up pipe when it is open.
void close_wait_channel();

// Back to the state of a fresh process (tests).
void audio_id_reset();
