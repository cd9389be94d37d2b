#include "tools/quilhu/head_unit.h"

#include <chrono>
#include <cstdio>

#include "tools/quilhu/packet_format.h"
#include "ucd/packets/packet_fields.h"
#include "ucd/packets/packet_types.h"

bool HeadUnit::send(int type, const std::vector<uint8_t>& payload) {
  say("> " + format_packet(type, payload));
  memcpy(seen_at_send_, seen_, sizeof seen_);
  bool ok = link_.send(type, payload);
  if (!ok) say("! no acknowledgement from ucd");
  pump(0);
  return ok;
}

void HeadUnit::pump(int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  do {
    link_.poll(ms > 10 ? 10 : ms);
    UcPacket p;
    while (link_.take(&p)) apply(p);
  } while (std::chrono::steady_clock::now() < end);
}

bool HeadUnit::expect_text(int ms) {
  int before = texts_;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (texts_ == before && std::chrono::steady_clock::now() < end) pump(10);
  return texts_ != before;
}

void HeadUnit::playing(int disc, int track) { moved(disc, track, 0); }

bool HeadUnit::ask_title() {
  if (disc_ < 1 || track_ < 1) return false;
  awaiting_title_ = true;
  bool ok = send(DIRECT_TRACK_TEXT, place_payload(disc_, track_)) && expect_text(1000);
  if (ok) say("= " + display());
  return ok;
}

void HeadUnit::moved(int disc, int track, int second) {
  if (disc != disc_ || track != track_) {
    title_.clear();
    title_due_ = true;
  }
  disc_ = disc, track_ = track, second_ = second;
  since_ = std::chrono::steady_clock::now();
}

bool HeadUnit::expect(int type, int ms) {
  if (type < 0 || type > 0xff) return false;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (seen_[type] == seen_at_send_[type]) {
    if (std::chrono::steady_clock::now() >= end) return false;
    link_.poll(10);
    UcPacket p;
    while (link_.take(&p)) apply(p);
  }
  return true;
}

void HeadUnit::hello(bool text, int run_type, int mode) {
  send(UC_ID, {0x12, 0x34, 1, 0x00, 0x01, 1});
  send(SESSION, {static_cast<uint8_t>(mode), static_cast<uint8_t>(run_type | (text ? 0x10 : 0)),
                 0x02, 0x00});
}

std::string HeadUnit::display() const {
  char line[128];
  long elapsed = second_ + static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(
                                                  std::chrono::steady_clock::now() - since_)
                                                  .count());
  snprintf(line, sizeof line, "Disc %d  Track %d  %ld:%02ld", disc_, track_, elapsed / 60, elapsed % 60);
  std::string s = line;
  if (!title_.empty()) s += "  \"" + title_ + "\"";
  return s;
}

void HeadUnit::apply(const UcPacket& p) {
  say("< " + format_packet(p.type, p.payload));
  if (p.type >= 0 && p.type <= 0xff) ++seen_[p.type];
  const std::vector<uint8_t>& d = p.payload;
  switch (p.type) {
    case ATC:
      ++changes_;
      moved(read_place(d.data()).disc, read_place(d.data()).track, 0);
      say("= " + display());
      break;
    case EOT:
      ++changes_;
      moved(disc_, track_ + 1, 0);
      say("= " + display());
      break;
    case EOD:
      ++changes_;
      // After the last disc, the first.
      moved(total_discs_ > 0 && disc_ >= total_discs_ ? 1 : disc_ + 1, 1, 0);
      say("= " + display());
      break;
    case SYNC:
      moved(read_place(d.data()).disc, read_place(d.data()).track, read_time(d.data() + AT_MINUTES));
      say("= " + display());
      break;
    case TEXT: {
      int kind = d[0] ? 1 : 0;
      if (d[1] == 0) text_parts_[kind].clear();
      for (size_t i = 2; i < d.size() && d[i]; ++i) text_parts_[kind] += static_cast<char>(d[i]);
      // The last chunk of a text is never full.
      if (d.size() < 14 || d[13] == 0) {
        last_text_ = text_parts_[kind];
        if (kind == 1 && awaiting_title_) {
          title_ = last_text_;
          awaiting_title_ = false;
        }
        ++texts_;
        say(std::string("= ") + (kind ? "title" : "text") + ": \"" + last_text_ + "\"");
      }
      break;
    }
    case MENU_ITEMS:
      menu_items_ = d[0];
      say("= menu with " + std::to_string(menu_items_) + " items");
      break;
    case TOTAL_DISCS:
      total_discs_ = pair_value(d.data());
      break;
    case TOTAL_TRACKS:
      total_tracks_ = pair_value(d.data());
      break;
    case AUDIO_ID_DONE:
      say("= Audio ID done");
      break;
    case FIRMWARE_DATA:
    case OLD_FIRMWARE_DATA:
      if (d.empty()) break;
      if (d[0] == 2) {
        image_.clear();
        image_base_ = d[1] << 8 | d[2];
        image_complete_ = false;
        blocks_ = 0;
      } else if (d[0] == 0) {
        image_.insert(image_.end(), d.begin() + 1, d.end());
        ++blocks_;
      } else if (d[0] == 1) {
        image_complete_ = true;
        say("= image of " + std::to_string(image_.size()) + " bytes received");
      }
      break;
    case PACKET_ERROR:
      say("= ERROR from the player");
      break;
    default:
      break;
  }
}
