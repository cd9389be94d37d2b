/*
 * Interprets one command line at a time in a session with ucd. run splits the line into words,
 * finds the matching row of commands_ and calls its handler, which checks the arguments and sends
 * packets through hu_, or through link_ for raw bytes. A handler returns false only for wrong
 * arguments, which prints the usage line. ask sends a packet and then waits for a named answer,
 * reporting when none comes in time. After commands flagged pump_after, run lets hu_ take in ucd's
 * packets for 150 ms, and follow asks for a title when one is due.
 */
#include "tools/quilhu/commands.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "tools/quilhu/packet_format.h"
#include "ucd/packets/packet_fields.h"
#include "ucd/packets/packet_types.h"

namespace {

using Args = std::vector<std::string>;

// A disc or track travels as a base-100 pair: 0 to 9999.
constexpr int PAIR_MAX = 9999;

// The number, up to PAIR_MAX, is laid out by put_pair in two bytes.
std::vector<uint8_t> pair_bytes(int n) {
  std::vector<uint8_t> p(2);
  put_pair(p.data(), n);
  return p;
}

// The arguments are the other way round from place_payload, which takes the disc first.
std::vector<uint8_t> track_disc(int track, int disc) { return place_payload(disc, track); }

// A whole decimal number in [lo, hi].
bool number(const std::string& s, int lo, int hi, int* out) {
  // An empty string must be refused here: strtol would stop at once, *end would be '\0', and it
  // would pass as 0.
  if (s.empty()) return false;
  char* end = nullptr;
  long v = strtol(s.c_str(), &end, 10);
  if (*end != '\0' || v < lo || v > hi) return false;
  *out = static_cast<int>(v);
  return true;
}

// Bytes in hexadecimal ("0a", "ff").
bool hex_bytes(const Args& a, size_t from, std::vector<uint8_t>* out) {
  for (size_t i = from; i < a.size(); ++i) {
    char* end = nullptr;
    // Base 16 also accepts a "0x" prefix. "0a" gives 10, while "100" gives 256 and is refused.
    // Bytes pushed before a bad word stay in out.
    long v = strtol(a[i].c_str(), &end, 16);
    // a[i].empty() is tested for the same reason as in number: an empty word would otherwise parse
    // as 0.
    if (a[i].empty() || *end != '\0' || v < 0 || v > 0xff) return false;
    out->push_back(static_cast<uint8_t>(v));
  }
  return true;
}

// Gives the position of w in words, or -1. For example, keyword("disc", {"track", "disc", "off"})
// gives 1, which then indexes the parallel arrays in repeat.
int keyword(const std::string& w, std::initializer_list<const char*> words) {
  int i = 0;
  for (const char* k : words) {
    if (w == k) return i;
    ++i;
  }
  return -1;
}

}  // namespace

struct Session::Command {
  const char* name;
  const char* args;  // as the usage line shows them
  const char* help;
  // false: the arguments were wrong (the usage line is printed). nullptr:
  // the command ends the session.
  bool (*handler)(Session&, const Args&);
  // Commands after which ucd's answers are awaited before the next one.
  bool pump_after;
};

// ucd's answer to each request, where it owes one, is awaited; a request
// without an answer in time prints "no answer".
const Session::Command Session::commands_[] = {
    {"play", "D [T [SEC]]", "play disc D, track T (default 1), from second SEC",
     [](Session& s, const Args& a) { return s.play(a); }, true},
    {"next", "", "the next track", [](Session& s, const Args& a) { return s.step(a, 1); }, true},
    {"prev", "", "the previous track", [](Session& s, const Args& a) { return s.step(a, -1); }, true},
    {"stop", "", "stop (the display's clock stops)", [](Session& s, const Args& a) { return s.stop(a); },
     true},
    {"random", "[off]", "random within the disc (or over all discs, as set) / off",
     [](Session& s, const Args& a) { return s.random(a); }, true},
    {"magrandom", "", "random over all discs",
     [](Session& s, const Args& a) { return s.seeded(a, MAG_RANDOM_PRESS); }, true},
    {"rnext", "", "the next random track",
     [](Session& s, const Args& a) { return s.simple(a, RANDOM_FORWARD, ATC); }, true},
    {"rprev", "", "the previous random track",
     [](Session& s, const Args& a) { return s.simple(a, RANDOM_REVERSE, ATC); }, true},
    {"repeat", "track|disc|off", "repeat the track or the disc, or neither",
     [](Session& s, const Args& a) { return s.repeat(a); }, true},
    {"seek", "up|down|end", "step through the alphabet, or end it",
     [](Session& s, const Args& a) { return s.seek(a); }, true},
    {"mode", "playlists|artists|genres|albums", "what the discs are",
     [](Session& s, const Args& a) { return s.mode(a); }, true},
    {"discs", "", "the number of discs and their names", [](Session& s, const Args& a) { return s.discs(a); },
     false},
    {"tracks", "D", "the number of tracks of disc D and their titles",
     [](Session& s, const Args& a) { return s.tracks(a); }, false},
    {"text", "D [T]", "the name of disc D, or the title of its track T",
     [](Session& s, const Args& a) { return s.text(a); }, false},
    {"length", "D T", "the length of a track", [](Session& s, const Args& a) { return s.length(a); }, false},
    {"menu", "", "enter the feature menu (playback stops)", [](Session& s, const Args& a) { return s.menu(a); },
     true},
    {"select", "N", "select item N of the menu: its prompt (and text) only",
     [](Session& s, const Args& a) { return s.menu_key(a, MENU_SELECT); }, true},
    {"descend", "N", "carry out item N: open its menu or switch what it switches",
     [](Session& s, const Args& a) { return s.menu_key(a, MENU_DESCEND); }, true},
    {"up", "", "back to the menu above", [](Session& s, const Args& a) { return s.menu_key(a, MENU_ASCEND); },
     true},
    {"audioid", "[D [T]]", "announce disc D (default: the current one), or its track T",
     [](Session& s, const Args& a) { return s.audioid(a); }, true},
    {"session", "text|notext [RUNTYPE [MODE]]", "say what head unit this is",
     [](Session& s, const Args& a) { return s.session(a); }, true},
    {"settings", "", "ask for ucd's settings",
     [](Session& s, const Args& a) { return s.simple(a, REQ_SETTINGS, SETTINGS); }, true},
    {"sync", "", "ask where playback stands",
     [](Session& s, const Args& a) { return s.simple(a, SYNC_REQUEST, SYNC); }, true},
    {"ping", "", "ask for a PONG", [](Session& s, const Args& a) { return s.simple(a, PING, PONG); }, true},
    {"firmware", "[FILE]", "ask for the firmware image, put it together, write it to FILE",
     [](Session& s, const Args& a) { return s.image(a, FIRMWARE_REQUEST); }, false},
    {"boot", "[FILE]", "the same for the boot image",
     [](Session& s, const Args& a) { return s.image(a, BOOT_FIRMWARE_REQUEST); }, false},
    {"test", "[FILE]", "the same for the test image",
     [](Session& s, const Args& a) { return s.image(a, TEST_FIRMWARE_REQUEST); }, false},
    {"utility", "N", "report the boot loader generation N", [](Session& s, const Args& a) { return s.utility(a); },
     true},
    {"pld", "", "program the logic device", [](Session& s, const Args& a) { return s.simple(a, PROG_PLD, PLD_DONE); },
     false},
    {"standby", "", "the radio goes to standby",
     [](Session& s, const Args& a) { return s.simple(a, STANDBY, STANDBY_ACK); }, true},
    {"shutdown", "", "the radio shuts the box down",
     [](Session& s, const Args& a) { return s.simple(a, SHUTDOWN, SHUTDOWN_ACK); }, true},
    {"wakeup", "", "wake the disk up", [](Session& s, const Args& a) { return s.simple(a, HDD_WAKEUP, HDD_WAKEUP_ACK); },
     true},
    {"packet", "TYPE [HEX..]", "send any packet (TYPE a name or a number)",
     [](Session& s, const Args& a) { return s.packet(a); }, true},
    {"raw", "HEX..", "send bytes as they are", [](Session& s, const Args& a) { return s.raw(a); }, true},
    {"wait", "MS", "let MS milliseconds pass", [](Session& s, const Args& a) { return s.wait(a); }, false},
    {"expect", "NAME [MS]", "wait for a packet from ucd (a script ends with status 1 when it never comes)",
     [](Session& s, const Args& a) { return s.expect(a); }, false},
    {"status", "", "what the display shows", [](Session& s, const Args& a) { return s.status(a); }, false},
    {"help", "", "this list", [](Session& s, const Args& a) { return s.help(a); }, false},
    {"quit", "", "end (also: exit)", nullptr, false},
};

// Lines come in table order. Each one is two spaces, then the name and arguments padded to 34
// columns, then the help.
std::string Session::help_text() {
  std::string out;
  for (const Command& c : commands_) {
    // Testing c.args[0] keeps commands without arguments free of a trailing space, so "next"
    // rather than "next ".
    std::string head = std::string(c.name) + (c.args[0] ? " " : "") + c.args;
    char line[256];
    // A head longer than 34 columns pushes the help to the right. A line over 255 characters is
    // cut off by snprintf.
    snprintf(line, sizeof line, "  %-34s %s\n", head.c_str(), c.help);
    out += line;
  }
  return out;
}

void Session::follow() {
  // Runs only while text_ is set and hu_.title_due() reports that a title is due.
  if (text_ && hu_.title_due()) hu_.ask_title();
}

void Session::no_answer(const std::string& what) { printf("! no answer from ucd: %s\n", what.c_str()); }

// Gives false when the send fails or no answer of type answer arrives within ms. An answer below 0
// means none is owed, so a successful send is enough.
bool Session::ask(int type, const std::vector<uint8_t>& payload, int answer, int ms) {
  if (!hu_.send(type, payload)) return false;
  if (answer < 0 || hu_.expect(answer, ms)) return true;
  // packet_name may give null for a type it does not know, so the message falls back to "answer".
  const char* name = packet_name(answer);
  no_answer(std::string("no ") + (name ? name : "answer") + " within " + std::to_string(ms) + " ms");
  return false;
}

// Gives false to end the session (quit or exit, or a failure in a script) and true to go on.
bool Session::run(const std::string& line) {
  std::istringstream in(line);
  Args words;
  for (std::string w; in >> w;) words.push_back(w);
  // Blank lines are skipped, and so are lines whose first word starts with '#'. words[0] cannot be
  // empty, because >> yields only non-empty words.
  if (words.empty() || words[0][0] == '#') return true;
  const std::string cmd = words[0];
  Args a(words.begin() + 1, words.end());
  const Command* c = nullptr;
  // There is no break, so the last match wins. "exit" matches the row whose handler is null, which
  // is quit.
  for (const Command& k : commands_)
    if (cmd == k.name || (cmd == "exit" && !k.handler)) c = &k;
  if (!c) {
    printf("! unknown command %s (try help)\n", cmd.c_str());
    if (scripted_) failed_ = true;
    // Interactively the session goes on; a script stops at the first unknown command.
    return !scripted_;
  }
  // The null handler is quit: returning false ends the session even when it is interactive.
  if (!c->handler) return false;
  bool ok = (*c->handler)(*this, a);
  if (!ok) {
    // For example, this prints "! usage: play D [T [SEC]]".
    printf("! usage: %s%s%s\n", c->name, c->args[0] ? " " : "", c->args);
    if (scripted_) {
      failed_ = true;
      return false;
    }
    return true;
  }
  // ucd's answers come before the next command, as a uC waits for them.
  if (c->pump_after) hu_.pump(150);
  // follow runs after every accepted command, not only the ones flagged pump_after.
  follow();
  // failed_ may already have been set by expect, which ends a script here.
  return !(scripted_ && failed_);
}

bool Session::seeded(const Args& a, int type) {
  if (!a.empty()) return false;
  // The payload is one byte: the low 8 bits of rand().
  ask(type, {static_cast<uint8_t>(rand() & 0xff)}, ATC, 2000);
  return true;
}

bool Session::simple(const Args& a, int type, int answer) {
  if (!a.empty()) return false;
  // PROG_PLD waits 30 s for its answer; every other command here waits 2 s.
  ask(type, {}, answer, type == PROG_PLD ? 30000 : 2000);
  return true;
}

bool Session::play(const Args& a) {
  int disc = 0, track = 1, second = 0;
  // The disc is required. The track defaults to 1 and the second to 0. The second is capped at
  // 255*60+59 = 15359.
  if (a.empty() || a.size() > 3 || !number(a[0], 0, PAIR_MAX, &disc) ||
      (a.size() > 1 && !number(a[1], 0, PAIR_MAX, &track)) ||
      (a.size() > 2 && !number(a[2], 0, 255 * 60 + 59, &second)))
    return false;
  hu_.play(disc, track, second);
  return true;
}

bool Session::step(const Args& a, int delta) {
  if (!a.empty()) return false;
  // A disc below 1 counts as nothing playing. The method still returns true, so no usage line is
  // printed.
  if (hu_.disc() < 1) {
    printf("! nothing plays yet: play D [T] first\n");
    return true;
  }
  int track = hu_.track() + delta;
  // The track is clamped below only. "prev" on track 1 gives 0, which becomes 1, so track 1 plays
  // again from second 0. "next" has no upper bound here.
  hu_.play(hu_.disc(), track < 1 ? 1 : track, 0);
  return true;
}

bool Session::stop(const Args& a) {
  if (!a.empty()) return false;
  // hu_.stopped() is called only when STOP was sent. No answer is awaited.
  if (hu_.send(STOP)) hu_.stopped();
  return true;
}

bool Session::random(const Args& a) {
  // Accepts either no argument or exactly "off".
  if (a.size() > 1 || (a.size() == 1 && a[0] != "off")) return false;
  if (a.empty())
    ask(RANDOM_PRESS, {static_cast<uint8_t>(rand() & 0xff)}, ATC, 2000);
  else
    hu_.send(RANDOM_OFF);
  return true;
}

bool Session::repeat(const Args& a) {
  int k = a.size() == 1 ? keyword(a[0], {"track", "disc", "off"}) : -1;
  if (k < 0) return false;
  // These arrays run parallel to the keyword list above, and both must keep the order track, disc,
  // off.
  static const int types[] = {REPEAT_TRACK, REPEAT_DISC, REPEAT_OFF};
  static const HeadUnit::Repeat modes[] = {HeadUnit::Repeat::track, HeadUnit::Repeat::disc,
                                           HeadUnit::Repeat::off};
  // The repeat setting is recorded only when the packet was sent.
  if (hu_.send(types[k])) hu_.set_repeat(modes[k]);
  return true;
}

bool Session::seek(const Args& a) {
  int k = a.size() == 1 ? keyword(a[0], {"up", "down", "end"}) : -1;
  if (k < 0) return false;
  // "end" is the only choice that awaits an answer (ATC). "up" sends byte 2 and "down" sends byte
  // 3.
  if (k == 2)
    ask(END_SEEK, {}, ATC, 2000);
  else
    hu_.send(BEGIN_SEEK, {static_cast<uint8_t>(k == 1 ? 3 : 2)});
  return true;
}

bool Session::mode(const Args& a) {
  int k = a.size() == 1 ? keyword(a[0], {"playlists", "artists", "genres", "albums"}) : -1;
  if (k < 0) return false;
  // The keyword's position, 0 to 3, is the payload byte.
  ask(PLAY_MODE, {static_cast<uint8_t>(k)}, ATC, 2000);
  return true;
}

// Asks for a count (`query`, answered by `answer`), then the text of each
// numbered thing; `text_request` makes the request for number n.
void Session::list(int query, const std::vector<uint8_t>& payload, int answer, const char* things,
                   const std::function<std::vector<uint8_t>(int)>& text_request, int text_type) {
  // When ask fails, the listing stops; ask has already reported a missing answer.
  if (!ask(query, payload, answer, 2000)) return;
  // The count accessor is chosen by the answer type. A negative count means hu_ holds none.
  int count = answer == TOTAL_DISCS ? hu_.total_discs() : hu_.total_tracks();
  if (count < 0) {
    printf("! ucd gave no count of %ss (has it no quild?)\n", things);
    return;
  }
  printf("  %d %ss\n", count, things);
  // Texts are asked for one at a time, so a count of 3 gives requests 1, 2 and 3. The first text
  // missing after 1000 ms stops the listing.
  for (int n = 1; n <= count; ++n) {
    if (!hu_.send(text_type, text_request(n))) return;
    if (!hu_.expect_text(1000)) {
      no_answer(std::string("no text of ") + things + " " + std::to_string(n));
      return;
    }
    printf("  %s %d: %s\n", things, n, hu_.last_text().c_str());
  }
}

bool Session::discs(const Args& a) {
  if (!a.empty()) return false;
  // The count query has no payload. Disc n's text is asked for with pair_bytes(n).
  list(QUERY_TOTAL_DISCS, {}, TOTAL_DISCS, "disc", [](int d) { return pair_bytes(d); }, DIRECT_DISC_TEXT);
  return true;
}

bool Session::tracks(const Args& a) {
  int disc;
  if (a.size() != 1 || !number(a[0], 0, PAIR_MAX, &disc)) return false;
  // The lambda captures disc by value, so every track request names the disc given.
  list(QUERY_TOTAL_TRACKS, pair_bytes(disc), TOTAL_TRACKS, "track",
       [disc](int t) { return track_disc(t, disc); }, DIRECT_TRACK_TEXT);
  return true;
}

bool Session::text(const Args& a) {
  int disc, track = 0;
  if (a.empty() || a.size() > 2 || !number(a[0], 0, PAIR_MAX, &disc) ||
      (a.size() == 2 && !number(a[1], 0, PAIR_MAX, &track)))
    return false;
  // One argument asks for the disc's name; two ask for the title of a track. Track 0 is allowed by
  // the range.
  bool sent = a.size() == 1 ? hu_.send(DIRECT_DISC_TEXT, pair_bytes(disc))
                            : hu_.send(DIRECT_TRACK_TEXT, track_disc(track, disc));
  // The wait happens only when the request was sent.
  if (sent && !hu_.expect_text(1000)) no_answer("no TEXT within 1000 ms");
  return true;
}

bool Session::length(const Args& a) {
  int disc, track;
  if (a.size() != 2 || !number(a[0], 0, PAIR_MAX, &disc) || !number(a[1], 0, PAIR_MAX, &track)) return false;
  ask(REQ_TRACK_LENGTH, track_disc(track, disc), TRACK_LENGTH, 2000);
  return true;
}

bool Session::menu(const Args& a) {
  if (!a.empty()) return false;
  // ucd stops playback for the menu: the clock stands from here.
  ask(ENTER_FEATURE, {}, MENU_ITEMS, 1000);
  hu_.stopped();
  return true;
}

bool Session::menu_key(const Args& a, int type) {
  int item = 0;
  // "up" takes no argument and sends item 0. "select" and "descend" need N from 0 to 255.
  if (type == MENU_ASCEND) {
    if (!a.empty()) return false;
  } else if (a.size() != 1 || !number(a[0], 0, 255, &item)) {
    return false;
  }
  // Going up always shows a menu. A selection shows its text (only to a
  // head unit that stops by itself) and speaks its prompt; descending opens
  // a menu or carries out the item's action: neither owes an answer.
  int answer = type == MENU_ASCEND ? MENU_ITEMS : -1;
  ask(type, {static_cast<uint8_t>(item)}, answer, 1000);
  return true;
}

bool Session::audioid(const Args& a) {
  // When left out, the disc is hu_.disc() and the track is 0. A track of 0 announces the disc, per
  // the help.
  int disc = hu_.disc(), track = 0;
  if (a.size() > 2 || (a.size() > 0 && !number(a[0], 0, PAIR_MAX, &disc)) ||
      (a.size() > 1 && !number(a[1], 0, PAIR_MAX, &track)))
    return false;
  hu_.send(AUDIO_ID, track_disc(track, disc));
  return true;
}

bool Session::session(const Args& a) {
  int kind = a.empty() ? -1 : keyword(a[0], {"notext", "text"});
  int run = 0, mode = 0;
  if (kind < 0 || a.size() > 3 || (a.size() > 1 && !number(a[1], 0, 255, &run)) ||
      (a.size() > 2 && !number(a[2], 0, 255, &mode)))
    return false;
  // Bit 0x10 of the run byte follows the keyword, whatever RUNTYPE says: "session text 3" sends
  // 0x13, and "session notext 17" sends 0x01.
  run = (run & ~0x10) | (kind == 1 ? 0x10 : 0);
  // The four bytes are MODE, the run byte, then two fixed bytes.
  hu_.send(SESSION, {static_cast<uint8_t>(mode), static_cast<uint8_t>(run), 0x02, 0});
  return true;
}

bool Session::image(const Args& a, int type) {
  if (a.size() > 1) return false;
  hu_.send(type);
  bool done = false;
  // Polls for up to 600 × 100 ms = 60 s, stopping as soon as image_complete reports true.
  for (int i = 0; i < 600 && !done; ++i) {
    hu_.pump(100);
    done = hu_.image_complete();
  }
  printf("= image %s: %zu bytes in %d blocks, base 0x%04x\n", done ? "complete" : "incomplete",
         hu_.image().size(), hu_.blocks(), hu_.image_base() < 0 ? 0 : hu_.image_base());
  if (!done) no_answer("the image did not come whole within 60 s");
  // The file is written even when the image is incomplete, holding whatever bytes have arrived.
  if (a.size() == 1) {
    std::ofstream out(a[0], std::ios::binary);
    out.write(reinterpret_cast<const char*>(hu_.image().data()),
              static_cast<std::streamsize>(hu_.image().size()));
    // The stream state is checked after the write, which also catches a file that could not be
    // opened.
    if (!out) printf("! cannot write %s\n", a[0].c_str());
  }
  return true;
}

bool Session::utility(const Args& a) {
  int n;
  if (a.size() != 1 || !number(a[0], 0, 255, &n)) return false;
  hu_.send(UTILITY_INFO, {static_cast<uint8_t>(n)});
  return true;
}

bool Session::packet(const Args& a) {
  if (a.empty()) return false;
  // TYPE may be a name or a number. An unknown type gets its own message, and because false is
  // returned, the usage line follows.
  int type = packet_type_by_name(a[0]);
  std::vector<uint8_t> payload;
  if (type < 0) {
    printf("! unknown packet type %s\n", a[0].c_str());
    return false;
  }
  // Any word that is not a byte in hexadecimal makes the call a usage error.
  if (!hex_bytes(a, 1, &payload)) return false;
  hu_.send(type, payload);
  return true;
}

bool Session::raw(const Args& a) {
  std::vector<uint8_t> bytes;
  if (a.empty() || !hex_bytes(a, 0, &bytes)) return false;
  // The bytes go straight to link_, with nothing put around them.
  link_.send_raw(bytes);
  return true;
}

bool Session::wait(const Args& a) {
  int ms;
  // MS may be at most 3600000, which is one hour.
  if (a.size() != 1 || !number(a[0], 0, 3600000, &ms)) return false;
  // pump(0) first takes in what has already arrived, even for "wait 0".
  hu_.pump(0);
  // Slices of 20 ms let follow ask for titles during the wait. 45 ms runs as 20, 20 and 5.
  for (int left = ms; left > 0; left -= 20) {
    hu_.pump(left < 20 ? left : 20);
    follow();
  }
  return true;
}

bool Session::expect(const Args& a) {
  // The wait defaults to 3000 ms.
  int ms = 3000;
  if (a.empty() || a.size() > 2 || (a.size() == 2 && !number(a[1], 0, 3600000, &ms))) return false;
  int type = packet_type_by_name(a[0]);
  if (type < 0) {
    printf("! unknown packet type %s\n", a[0].c_str());
    return false;
  }
  // A missing packet is not a usage error. It sets failed_, and run's last check then ends a
  // script.
  if (!hu_.expect(type, ms)) {
    printf("! expected %s, none came\n", a[0].c_str());
    failed_ = true;
  }
  return true;
}

bool Session::status(const Args& a) {
  if (!a.empty()) return false;
  // pump(0) takes in pending packets so that the display is current before it is printed.
  hu_.pump(0);
  printf("= %s\n", hu_.display().c_str());
  return true;
}

bool Session::help(const Args& a) {
  if (!a.empty()) return false;
  fputs(help_text().c_str(), stdout);
  return true;
}
