// What kind of head unit the uC talks to, and the options of the link: the
// SESSION, UC_ID and SETTINGS packets combined with per-head-unit keys of
// the settings file.
#pragma once

#include <cstdint>

void handle_session(const uint8_t* payload);
void handle_uc_id(const uint8_t* payload);
void handle_settings(const uint8_t* payload);

// Builds and queues our SETTINGS packet.
void send_settings();

// The uC acknowledged a packet: after SETTINGS, /dos/forcesettings is
// removed. Returns 1.
int acknowledged_packet(int type);

// Sets the sample rate of /dev/dsp: 0, or -1 when the device cannot be
// opened or refuses the rate.
int set_sound_rate(int rate);
