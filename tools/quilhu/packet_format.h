// Packets of the link in one stable line each, for people, scripts and
// tests: the packet's name, then its fields ("ATC disc=3 track=5").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

std::string format_packet(int type, const std::vector<uint8_t>& payload);

// A packet's type from its name ("PLAY") or a number ("0x30", "48"); -1.
int packet_type_by_name(const std::string& name);
