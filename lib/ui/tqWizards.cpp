#include "tqWizards.h"

// ==== Wizard base ====


// ==== Settings-list functions ====


// ==== end ====
