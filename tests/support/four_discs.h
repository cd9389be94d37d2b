// A small library served by a FakeQuild, for tests and fuzz targets of
// ucd's command handling: 4 discs of 12 tracks, but disc 2 is empty;
// quild plays 3/5 at second 42; odd tracks last 3:05, even ones have no
// known length; the next track after 3/5 is 3/6 (3/4 backwards). Names (of
// discs, titles, artists, albums, genres, playlists and files) come from a
// short list by disc and track: a name with characters a file name must
// not hold, "Unknown Artist", another with more of them, the 24 characters
// of "A Title Of 25 Characters" (the title of 3/5 and the name of disc 3)
// and the empty name (disc 4).
#pragma once

class FakeQuild;

void serve_four_discs(FakeQuild& quild, int play_mode = 0);
