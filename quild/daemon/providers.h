// Provider discs: up to 19 discs that clients add after the playlists. They
// take the disc numbers right after the playlists, stay contiguous (a
// client's discs vanish with its connection and later ones move down), and
// their titles and files are asked of the owning client.
#pragma once

#include <cstdint>

constexpr int MAX_PROVIDER_DISCS = 19;
// How long a provider may take to answer a query before it counts as gone.
constexpr int PROVIDER_TIMEOUT_MS = 2000;

void providers_reset();

// Registers a disc for the client on socket `fd`. `disc` < 1 takes the first
// free slot; otherwise it must be a provider disc this client already holds.
// Returns the disc number, or 0 when refused.
int32_t provider_register(int fd, int32_t disc, int32_t tracks, const char* name);

// Removes every disc of the client on `fd`, moving later discs down.
void providers_release(int fd);

// Provider discs that follow the playlists without a gap.
int32_t provider_count();
bool is_provider_disc(int32_t disc);
int32_t provider_tracks(int32_t disc);
const char* provider_name(int32_t disc);

// Asks the owner for a track's title (MSG_PROVIDER_GET_TITLE) or file
// (MSG_PROVIDER_GET_FILE). "Error" when the owner fails to answer in time;
// the owner is then closed.
const char* provider_query(int32_t msg_id, int32_t disc, int32_t track);
