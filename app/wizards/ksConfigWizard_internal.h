#pragma once
// What the configuration wizard's sections share.
#include "tqNMEA.h"

// The property that marks the tab sheets built from the configuration model.
inline constexpr char ConfigSheetProperty[] = "ConfigSheet";

// Values of these types travel with "." and show with the user's decimal separator.
inline bool IsFloatType(TNMEADataType t) { return t == ntFloat || t == ntLatitude || t == ntLongitude; }
