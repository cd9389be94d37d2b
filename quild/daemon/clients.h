// The client table of the media daemon: 16 connections, their event and
// relay registrations, and the sends that never block the daemon.
#pragma once

#include <cstdint>

#include "proto/message.h"

constexpr int MAX_CLIENTS = 16;

struct Client {
  int fd = 0;            // 0 = free slot
  int32_t events = 0;    // 1 = receives MSG_STATUS events
  int32_t saved_events = 0;
  int32_t pid_tag = 0;   // process id + 1000, from MSG_REGISTER_PID
  int32_t key = 0;       // relay key, from MSG_REGISTER_KEY
  // A request that arrived while the daemon waited for this client's answer
  // to a provider query; served by the main loop like a fresh record.
  bool has_pending = false;
  Message pending;
};

extern Client clients[MAX_CLIENTS];

void clients_reset();
// Takes a new connection into the first free slot; -1 when none is free.
int client_add(int fd);
// Removes the client's provider discs, closes its socket, clears the slot.
void client_close(int slot);
int client_slot_of_fd(int fd);
bool clients_full();
// True when some client has a request waiting in `pending`.
bool clients_have_pending();

// Sends one whole record without waiting. A client whose socket cannot take
// it at once (gone, or not reading) is closed. true when sent.
bool client_send(int slot, const Message& m);

// Sends a status record to every connection that asked for events.
void broadcast_status(const Message& m);

// Holding back events from the process of `slot` while its request runs.
void hold_events(int slot);
void release_events();
