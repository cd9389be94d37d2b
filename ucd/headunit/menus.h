// The feature menus: a small tree described by menu.N.* keys of the
// settings file, walked with the head unit's buttons. Items show a text,
// play a prompt and carry an action (open a submenu, voice prompting on or
// off, play a file, forced magazine random on or off).
#pragma once

// Item count of menu n; 0 when the key is missing.
int feature_numitems(int n);

// Shows item `item`: its text (only when `show_text`) and its prompt, after
// which the pending wait of menu.wait starts when the player stops.
// `current_menu` is not used. Returns 0.
int menu_display(int current_menu, int item, bool show_text);

// Carries out the action of item `item`; the new current menu: m for "MENU
// m" (answered with MENU_ITEMS), otherwise the item itself.
int menu_action(int item);

// Goes up from menu n to its parent (answered with MENU_ITEMS); the new
// current menu, n itself when it has no parent.
int menu_ascend(int n);
