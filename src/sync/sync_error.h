#pragma once

#include "storage/player_error.h"

// The sync layer's name for the player's error: the HTTP exchange below sync throws the same
// type, so a sync run catches transport and protocol failures alike.
using SyncError = PlayerError;
