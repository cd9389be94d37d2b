// Display text for head units that show it: a text goes to the uC as TEXT
// packets of 12 characters each, which the uC puts together again.
#pragma once

constexpr int TEXT_KIND_DISC = 0;   // a disc name or a menu item
constexpr int TEXT_KIND_TRACK = 1;  // a track title
constexpr int TEXT_CHUNK = 12;

// Queues the chunks of `text`: length / 12 + 1 TEXT packets (the last one
// never full), each with the kind, its index and up to 12 characters padded
// with zeros. A chunk the full queue refuses is lost. Returns 1.
int write_text(const char* text, int kind);
