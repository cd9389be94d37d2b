/*
 * Keeps a head unit's display state in step with the packets exchanged with ucd over a UcLink.
 * Outgoing packets pass through send, which first copies the per-type seen counters and the text
 * count, so expect and expect_text can later tell whether something new arrived since that send.
 * Every incoming packet goes through apply, which logs it, counts it and updates the position,
 * repeat, texts, totals or firmware image. The shown time is a starting second plus the
 * steady-clock time since the position last moved. PLAY moves the display before sending and keeps
 * the old position, to restore it if ucd answers ERROR.
 */
#include "tools/quilhu/head_unit.h"

#include <chrono>
#include <cstdio>

#include "tools/quilhu/packet_format.h"
#include "ucd/packets/packet_fields.h"
#include "ucd/packets/packet_types.h"

bool HeadUnit::send(int type, const std::vector<uint8_t>& payload) {
  say("> " + format_packet(type, payload));
  // The copies are taken before link_.send, so answers that arrive while the packet is still being
  // acknowledged count as new for expect and expect_text.
  memcpy(seen_at_send_, seen_, sizeof seen_);
  texts_at_send_ = texts_;
  bool ok = link_.send(type, payload);
  if (!ok) say("! no acknowledgement from ucd");
  // pump(0) still runs one round with a zero poll timeout, applying whatever already came in with
  // the acknowledgement.
  pump(0);
  return ok;
}

void HeadUnit::pump(int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  do {
    // Polls in slices of at most 10 ms so the deadline is checked often: ms 25 gives about three
    // rounds, ms 0 exactly one.
    link_.poll(ms > 10 ? 10 : ms);
    UcPacket p;
    while (link_.take(&p)) apply(p);
  } while (std::chrono::steady_clock::now() < end);
}

bool HeadUnit::expect_text(int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (texts_ == texts_at_send_ && std::chrono::steady_clock::now() < end) pump(10);
  return texts_ != texts_at_send_;
}

void HeadUnit::requested_play(int disc, int track, int second) {
  // before_play_ is where an ERROR sends the display back; play_pending_ stays set until ATC, EOT,
  // EOD, SYNC or ERROR arrives.
  before_play_ = position();
  play_pending_ = true;
  moved(disc, track, second);
}

bool HeadUnit::play(int disc, int track, int second) {
  // The display moves before the packet goes: ucd's ERROR may come back
  // while the packet is still being acknowledged.
  Position before = position();
  requested_play(disc, track, second);
  // Disc and track are each split into hundreds and the rest, the second into minutes and seconds:
  // disc 3, track 105, second 130 gives 1, 5, 0, 3, 2, 10.
  std::vector<uint8_t> p = {static_cast<uint8_t>(track / 100), static_cast<uint8_t>(track % 100),
                            static_cast<uint8_t>(disc / 100),  static_cast<uint8_t>(disc % 100),
                            static_cast<uint8_t>(second / 60), static_cast<uint8_t>(second % 60)};
  if (send(PLAY, p)) return true;
  // Without an acknowledgement no ERROR is awaited, so the flag is cleared and the display goes
  // back at once.
  play_pending_ = false;
  restore(before);
  return false;
}

void HeadUnit::stopped() {
  if (!running_) return;
  // Freezes the elapsed time into second_, so position() adds no more clock time; a second call
  // while stopped does nothing.
  second_ = position().second;
  running_ = false;
}

HeadUnit::Position HeadUnit::position() const {
  Position p;
  p.disc = disc_, p.track = track_, p.running = running_, p.title = title_;
  p.second = second_;
  // While running, whole seconds since since_ are added: second_ 10 and 75 s elapsed shows second
  // 85.
  if (running_)
    p.second += static_cast<int>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - since_).count());
  return p;
}

void HeadUnit::restore(const Position& p) {
  disc_ = p.disc, track_ = p.track, second_ = p.second, running_ = p.running, title_ = p.title;
  // since_ restarts, so a restored running clock counts on from the restored second; clearing
  // title_due_ keeps the return from asking for a title.
  since_ = std::chrono::steady_clock::now();
  title_due_ = false;
}

bool HeadUnit::ask_title() {
  // No title can be asked before a disc and track are known, such as before the first ATC or SYNC.
  if (disc_ < 1 || track_ < 1) return false;
  const int disc = disc_, track = track_;
  // Marks which track the answer belongs to; apply_text keeps the title only if the display is
  // still on this track.
  title_disc_ = disc, title_track_ = track;
  bool ok = send(DIRECT_TRACK_TEXT, place_payload(disc_, track_));
  // The wait happens only after an acknowledged send, and counts only a whole text that arrived
  // after it.
  if (ok && !expect_text(1000)) {
    say("! no answer from ucd: no title of disc " + std::to_string(disc) + " track " + std::to_string(track));
    ok = false;
  }
  if (ok) say("= " + display());
  return ok;
}

void HeadUnit::moved(int disc, int track, int second) {
  // Only a change of disc or track clears the title and makes one due; a move within the same
  // track keeps it.
  if (disc != disc_ || track != track_) {
    title_.clear();
    title_due_ = true;
  }
  disc_ = disc, track_ = track, second_ = second;
  running_ = true;
  since_ = std::chrono::steady_clock::now();
}

bool HeadUnit::expect(int type, int ms) {
  if (type < 0 || type > 0xff) return false;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // Compared with the copy taken at the last send, so a packet of this type that came before that
  // send does not count.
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
  // The second byte joins run_type with 0x10 for a head unit that shows text; UC_ID always goes
  // first.
  send(SESSION, {static_cast<uint8_t>(mode), static_cast<uint8_t>(run_type | (text ? 0x10 : 0)),
                 0x02, 0x00});
}

std::string HeadUnit::display() const {
  char line[128];
  if (disc_ < 1) return "no disc";
  // Shown as minutes and two-digit seconds: 125 s gives 2:05.
  long elapsed = position().second;
  snprintf(line, sizeof line, "Disc %d  Track %d  %ld:%02ld%s", disc_, track_, elapsed / 60, elapsed % 60,
           running_ ? "" : " stopped");
  std::string s = line;
  if (!title_.empty()) s += "  \"" + title_ + "\"";
  return s;
}

// A text comes in chunks of 12 characters with their index; the last chunk
// is never full. A chunk that does not follow the one before means one was
// lost: that text is dropped rather than shown in part.
void HeadUnit::apply_text(const std::vector<uint8_t>& d) {
  // Any nonzero first byte is a title (kind 1), zero another text (kind 0); each kind is assembled
  // on its own.
  int kind = d[0] ? 1 : 0;
  int index = d[1];
  // Index 0 always starts the text anew, discarding an unfinished one.
  if (index == 0) {
    text_parts_[kind].clear();
  } else if (index != next_chunk_[kind]) {
    // At -1 the text was already dropped and reported, so its later chunks are skipped quietly
    // until the next index 0.
    if (next_chunk_[kind] >= 0)
      say("! TEXT chunk " + std::to_string(index) + " came without chunk " +
          std::to_string(next_chunk_[kind]) + ": the text is dropped");
    next_chunk_[kind] = -1;
    return;
  }
  next_chunk_[kind] = index + 1;
  // Characters are taken after the two header bytes, up to the first zero byte.
  for (size_t i = 2; i < d.size() && d[i]; ++i) text_parts_[kind] += static_cast<char>(d[i]);
  // A byte at offset 13 that is not zero means twelve characters filled the chunk, so another
  // follows; a shorter or zero-ended chunk ends the text.
  if (d.size() >= 14 && d[13] != 0) return;  // more to come
  next_chunk_[kind] = 0;
  last_text_ = text_parts_[kind];
  // texts_ is what expect_text compares with the copy taken at send.
  ++texts_;
  if (kind == 1 && title_disc_ > 0) {
    // The title shows only while the track it was asked for is still the
    // one on the display.
    if (title_disc_ == disc_ && title_track_ == track_) title_ = last_text_;
    title_disc_ = title_track_ = 0;
  }
  say(std::string("= ") + (kind ? "title" : "text") + ": \"" + last_text_ + "\"");
}

void HeadUnit::apply(const UcPacket& p) {
  say("< " + format_packet(p.type, p.payload));
  // Counted for expect and seen(); types outside 0..255 are logged but not counted.
  if (p.type >= 0 && p.type <= 0xff) ++seen_[p.type];
  const std::vector<uint8_t>& d = p.payload;
  switch (p.type) {
    case ATC:
      ++changes_;
      play_pending_ = false;
      moved(read_place(d.data()).disc, read_place(d.data()).track, 0);
      say("= " + display());
      break;
    case EOT:
      ++changes_;
      play_pending_ = false;
      // Under repeat track the player went on to the same track again.
      moved(disc_, repeat_ == Repeat::track ? track_ : track_ + 1, 0);
      say("= " + display());
      break;
    case EOD:
      ++changes_;
      play_pending_ = false;
      // After the last disc, the first; under repeat disc the same again.
      if (repeat_ == Repeat::disc)
        moved(disc_, 1, 0);
      else
        moved(total_discs_ > 0 && disc_ >= total_discs_ ? 1 : disc_ + 1, 1, 0);
      say("= " + display());
      break;
    case SYNC:
      play_pending_ = false;
      moved(read_place(d.data()).disc, read_place(d.data()).track, read_time(d.data() + AT_MINUTES));
      // Its flags tell the play mode and whether the player runs.
      if (d[AT_SYNC_FLAGS] & 0x04)
        repeat_ = Repeat::track;
      else if (d[AT_SYNC_FLAGS] & 0x08)
        repeat_ = Repeat::disc;
      else
        repeat_ = Repeat::off;
      // A clear 0x10 bit stops the clock at the synced second, since moved just restarted since_.
      if (!(d[AT_SYNC_FLAGS] & 0x10)) stopped();
      say("= " + display());
      break;
    case TEXT:
      apply_text(d);
      break;
    case MENU_ITEMS:
      menu_items_ = d[0];
      say("= menu with " + std::to_string(menu_items_) + " items");
      break;
    case TOTAL_DISCS:
      total_discs_ = count_value(d.data());
      break;
    case TOTAL_TRACKS:
      total_tracks_ = count_value(d.data());
      break;
    case AUDIO_ID_DONE:
      say("= Audio ID done");
      break;
    case FIRMWARE_DATA:
    case OLD_FIRMWARE_DATA:
      if (d.empty()) break;
      // Kind 2 opens a transfer with the base address high byte first (bytes 0x12, 0x00 give
      // 0x1200); kind 0 appends its bytes after the kind byte as one block; kind 1 marks the end.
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
      // ucd refuses a PLAY out of range; the display stays where it was.
      if (play_pending_) {
        play_pending_ = false;
        restore(before_play_);
        say("= ERROR from ucd: no such disc or track; the display stays at " + display());
      } else {
        say("= ERROR from ucd");
      }
      break;
    default:
      break;
  }
}
