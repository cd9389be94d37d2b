// The settings file that the drive command writes on a drive without one:
// tools/quillib/sample/quilrig.ini, built into the program (an Audio ID
// script and a feature menu, so a radio without a display can tell what
// plays and switch voice help and random).
#pragma once

extern const char RIG_SETTINGS[];
