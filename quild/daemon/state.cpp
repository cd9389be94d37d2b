/*
 * Holds the one process-wide PlayState and a queue of PLAY_QUEUE_SIZE texts, in which an empty
 * text marks a free entry and used entries stay packed from entry 0.
 */
#include "quild/daemon/state.h"

#include <cstdio>
#include <cstring>

PlayState play;

void play_queue_push(const char* entry) {
  for (auto& slot : play.play_queue) {
    if (slot[0] == '\0') {
      snprintf(slot, sizeof slot, "%s", entry);
      return;
    }
  }
}

void play_queue_shift() {
  for (int i = 0; i + 1 < PLAY_QUEUE_SIZE; ++i)
    memcpy(play.play_queue[i], play.play_queue[i + 1], sizeof play.play_queue[i]);
  play.play_queue[PLAY_QUEUE_SIZE - 1][0] = '\0';
}

void play_queue_clear() {
  for (auto& slot : play.play_queue) slot[0] = '\0';
}
