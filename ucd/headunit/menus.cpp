/*
 * Walks the feature menus kept as menu.N.* keys in the head unit's settings section. Showing an
 * item sends its text as TEXT packets and plays its audio prompt. Acting on an item either opens
 * another menu or plays a file, and may switch a HeadUnitState flag on the way. Ascending follows
 * menu.N.parent. Opening a menu answers the uC with MENU_ITEMS and the item count. menu_display
 * (after a prompt) and menu_action then arm hu.pending_wait from menu.wait, which the
 * stopped-player handling turns into a pause.
 */
#include "ucd/headunit/menus.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/log.h"
#include "proto/client.h"
#include "ucd/headunit/display_text.h"
#include "ucd/headunit/headunit_state.h"
#include "ucd/headunit/settings_keys.h"
#include "ucd/link/link_protocol.h"
#include "ucd/packets/packet_types.h"

namespace {

// Text that is not numeric reads as 0, and trailing non-digits are ignored, so "12x" gives 12.
int number(const char* text) { return static_cast<int>(strtol(text, nullptr, 10)); }

void answer_items(int count) {
  // The count is cut to one byte, so 300 items would go out as 44.
  uint8_t p[1] = {static_cast<uint8_t>(count)};
  link_enqueue(MENU_ITEMS, p);
}

// menu.wait, when it exists, becomes the pause after the prompt.
void set_pending_wait() {
  char value[INI_VALUE_SIZE];
  if (hu_key(value, nullptr, "menu.wait")) hu.pending_wait = number(value);
}

// The text after an action's word and one separator character.
const char* argument(const char* value, const char* word) {
  // This is only called with a word already found in value, so strstr cannot return null here. For
  // example, "PLAY /a.mp3" with word PLAY points at " /a.mp3", and skipping the separator gives
  // "/a.mp3". When nothing follows the word, the empty text is returned.
  const char* at = strstr(value, word) + strlen(word);
  return *at ? at + 1 : at;
}

void play(const char* path) { quil_play_file(path, 0); }

// The actions that play their argument, in the order they are looked for
// (a value matches by containing the word); most also switch a flag.
struct Action {
  const char* word;
  const char* log;
  bool HeadUnitState::*flag;  // null: only play
  bool on;
};
// The first word contained in the value wins. An argument that itself contains an earlier word,
// such as a PLAY path with VPON in it, is therefore taken as that earlier action.
const Action actions[] = {
    {"VPON", "Turn on voice prompting\n", &HeadUnitState::extra_help, true},
    {"VPOFF", "Turn off voice prompting\n", &HeadUnitState::extra_help, false},
    {"PLAY", nullptr, nullptr, false},
    {"MAGRANDON", "Force mag random on\n", &HeadUnitState::force_mag_random, true},
    {"MAGRANDOFF", "Force mag random off\n", &HeadUnitState::force_mag_random, false},
};

}  // namespace

int feature_numitems(int n) {
  char value[INI_VALUE_SIZE], key[KEY_TEXT_SIZE];
  // hu_key fills key even when the lookup fails, and the log uses it.
  if (!hu_key(value, key, "menu.%i.numitems", n)) {
    LOG(2, "feature_numitems", "Key %s not found\n", key);
    return 0;
  }
  LOG(2, "feature_numitems", "%s items in menu\n", value);
  return number(value);
}

int menu_display(int /*current_menu*/, int item, bool show_text) {
  const char* tag = "menu_display";
  char value[INI_VALUE_SIZE], key[KEY_TEXT_SIZE];
  if (!hu_key(value, key, "menu.%i.text", item)) {
    LOG(2, tag, "Key %s not found, no text for item\n", key);
  } else {
    LOG(2, tag, "Text for item: %s\n", value);
    if (show_text) write_text(value, TEXT_KIND_DISC);
  }
  // The prompt is looked up and played whether or not a text was found.
  if (!hu_key(value, key, "menu.%i.audio", item)) {
    LOG(2, tag, "Key %s not found, no audio for item\n", key);
  } else {
    LOG(2, tag, "Audio file to play: %s\n", value);
    play(value);
    set_pending_wait();
  }
  return 0;
}

int menu_action(int item) {
  const char* tag = "menu_action";
  char value[INI_VALUE_SIZE], key[KEY_TEXT_SIZE];
  if (!hu_key(value, key, "menu.%i.action", item)) {
    LOG(2, tag, "Key %s not found\n", key);
    return item;
  }
  int next = item;
  // MENU is tested before the table, so a value with MENU anywhere, even inside a path, opens a
  // menu. The digits right after it are parsed, and MENU with no digits opens menu 0.
  if (strstr(value, "MENU")) {
    next = number(strstr(value, "MENU") + strlen("MENU"));
    answer_items(feature_numitems(next));
  } else {
    for (const Action& a : actions) {
      if (!strstr(value, a.word)) continue;
      if (a.flag) {
        LOG(2, tag, "%s", a.log);
        // The flag is set through the member pointer on the shared state; VPON, for example, sets
        // hu.extra_help to true.
        hu.*a.flag = a.on;
      } else {
        // PLAY has no log text of its own, so the whole value is logged.
        LOG(2, tag, "%s\n", value);
      }
      play(argument(value, a.word));
      break;
    }
  }
  // This also runs after a MENU jump or a value that matched no action, so menu.wait follows any
  // item that has an action key.
  set_pending_wait();
  return next;
}

int menu_ascend(int n) {
  char value[INI_VALUE_SIZE], key[KEY_TEXT_SIZE];
  if (!hu_key(value, key, "menu.%i.parent", n)) {
    LOG(2, "menu_ascend", "Key %s not found\n", key);
    return n;
  }
  LOG(2, "menu_ascend", "Returning to parent menu %s\n", value);
  // A parent that is not numeric reads as menu 0.
  int parent = number(value);
  answer_items(feature_numitems(parent));
  return parent;
}
