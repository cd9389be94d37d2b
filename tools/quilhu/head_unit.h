// A head unit as the simulator plays it: the commands a car radio's buttons
// send through the uC, and what its display would show from the packets ucd
// sends back (the disc and track playing, times, texts, menus, and
// firmware images put together again from FIRMWARE_DATA).
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tools/quilhu/uc_link.h"

class HeadUnit {
 public:
  explicit HeadUnit(UcLink& link) : link_(link) {}

  // Called with a one-line description of every packet in ("< ...") and
  // out ("> ..."), and of what the display shows ("= ...").
  std::function<void(const std::string&)> on_line;

  // Sends a packet (and reports it); true when ucd acknowledged it.
  bool send(int type, const std::vector<uint8_t>& payload = {});
  // Reads what ucd sent for up to `ms` and applies it.
  void pump(int ms);
  // Pumps until a packet of `type` has arrived since the last send (true),
  // or `ms` passed.
  bool expect(int type, int ms);
  // Pumps until a whole text arrived since the last send (true) or `ms`
  // passed.
  bool expect_text(int ms);
  // The head unit asked to play this disc and track from `second`: its
  // display goes there at once, and back to where it was when ucd answers
  // ERROR (out of range).
  void requested_play(int disc, int track, int second = 0);
  // Sends PLAY and moves the display there; false (and the display where it
  // was) when ucd did not acknowledge it.
  bool play(int disc, int track, int second = 0);
  void playing(int disc, int track) { requested_play(disc, track, 0); }
  // The head unit stopped playback (STOP, or it entered the feature menu):
  // the display's clock stands still until the next track change.
  void stopped();
  // Repeat as the head unit set it: under repeat track an EOT means the
  // same track again, under repeat disc an EOD the same disc again.
  enum class Repeat { off, track, disc };
  void set_repeat(Repeat r) { repeat_ = r; }
  // Asks for the title of the track now playing and waits for it (a head
  // unit with a display does so after each change); false and a "no answer"
  // line when it does not come.
  bool ask_title();
  // True once after the position changed: a head unit with a display asks
  // for the new track's title then.
  bool title_due() {
    bool due = title_due_;
    title_due_ = false;
    return due;
  }

  // The start-up exchange of a uC: UC_ID and SESSION. `text`: a head unit
  // that shows text; `run_type` other bits (auto-stop 0x01, SSA 0x02,
  // extra help 0x04, forced magazine random 0x08).
  void hello(bool text, int run_type = 0, int mode = 0);

  // What the display shows: "Disc D  Track T  M:SS", "stopped" while the
  // clock stands, then the title when it came.
  std::string display() const;
  bool clock_running() const { return running_; }
  int disc() const { return disc_; }
  int track() const { return track_; }
  const std::string& last_text() const { return last_text_; }
  int total_discs() const { return total_discs_; }
  int total_tracks() const { return total_tracks_; }
  // Track changes told (EOT, EOD, ATC).
  int changes() const { return changes_; }
  // Packets of a type seen so far.
  int seen(int type) const { return type >= 0 && type <= 0xff ? seen_[type] : 0; }

  // The image put together from the FIRMWARE_DATA packets of the last
  // transfer, its base address, and whether its end packet came.
  const std::vector<uint8_t>& image() const { return image_; }
  int image_base() const { return image_base_; }
  bool image_complete() const { return image_complete_; }
  int blocks() const { return blocks_; }

  // Applies one packet from ucd to the display state.
  void apply(const UcPacket& p);

 private:
  void say(const std::string& line) {
    if (on_line) on_line(line);
  }

  UcLink& link_;
  // Where the display stands: the position and when it began (the time
  // shown runs on from there while the clock runs, as a head unit counts it).
  struct Position {
    int disc = 0, track = 0, second = 0;
    bool running = false;
    std::string title;
  };
  void moved(int disc, int track, int second);
  void apply_text(const std::vector<uint8_t>& d);
  Position position() const;
  void restore(const Position& p);
  int disc_ = 0, track_ = 0, second_ = 0;
  bool running_ = false;
  std::chrono::steady_clock::time_point since_ = std::chrono::steady_clock::now();
  std::string title_;
  bool title_due_ = false;
  Repeat repeat_ = Repeat::off;
  // Where the display stood before the last PLAY, until ucd has answered it.
  bool play_pending_ = false;
  Position before_play_;
  // The track whose title was asked for (0/0: none): a title that comes after
  // the track changed belongs to no track shown.
  int title_disc_ = 0, title_track_ = 0;
  // Text being put together, by kind, and the chunk index due next (-1: a
  // chunk was lost, the rest of that text is dropped).
  std::string text_parts_[2];
  int next_chunk_[2] = {0, 0};
  std::string last_text_;
  int texts_ = 0, texts_at_send_ = 0;
  int menu_items_ = -1, total_discs_ = -1, total_tracks_ = -1;
  int changes_ = 0;
  // Packets seen, by type; and as they stood at the last send.
  int seen_[256] = {};
  int seen_at_send_[256] = {};
  std::vector<uint8_t> image_;
  int image_base_ = -1;
  bool image_complete_ = false;
  int blocks_ = 0;
};
