#pragma once
// What the configuration wizard's sections share.
#include "ksCommon.h"
#include "tqNMEA.h"
#include <QRadioButton>

// The property that marks the tab sheets built from the configuration model.
inline constexpr char ConfigSheetProperty[] = "ConfigSheet";

// Values of these types travel with "." and show with the user's decimal separator.
inline bool IsFloatType(TNMEADataType t) { return t == ntFloat || t == ntLatitude || t == ntLongitude; }

// The value a checked box or radio button stands for: entry 1 of its values, or the only entry
// of a radio button that has one (checking it has to give something to send).
inline QString CheckedValue(const TksCode *Input, const QAbstractButton *Button) {
  return qobject_cast<const QRadioButton *>(Button) && Input->ValueCount() < 2 ? Input->GetValue(0)
                                                                               : Input->GetValue(1);
}
