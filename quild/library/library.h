// The media library: playlists as discs, profiles and the track database,
// and the category views.
#pragma once

#include "quild/library/categories.h"
#include "quild/library/playlists.h"
#include "quild/library/profiles.h"
#include "quild/library/track_db.h"
