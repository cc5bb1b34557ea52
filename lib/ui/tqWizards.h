#pragma once
// The wizard base used by every dialog, and the settings-list functions.
#include "rtlBase.h"

// ==== Wizard base ====


// ==== Settings-list functions ====


// ==== end ====
