#include "tqFunctions.h"

// ==== Text functions and character tokens ====


// ==== Component and string lists ====


// ==== Date-time functions and the date mask reader ====


// ==== Numbers, coordinate records and geodetic formats ====


// ==== Files, paths and temporary files ====


// ==== end ====
