#pragma once
// What the parts of Quillet's main window share.
#include <QString>

// Counts a re-entrant operation for its scope (a counter above 0 means one is under way).
struct TCount {
  int &n;
  explicit TCount(int &c) : n(c) { ++n; }
  ~TCount() { --n; }
};

// The open and save dialogs' filter for data files.
inline const QString DataFileFilter =
    QStringLiteral("Kestrane Data Files (*.ksd)|*.ksd|Kestrane ASCII Files (K*.txt)|K*.txt|"
                   "ASCII Delimited Text Files (*.txt)|*.txt|Comma Seperated Value Files (*.csv)|*.csv|"
                   "All Files (*.*)|*.*");

inline const QString kNotResponding =
    QStringLiteral("Instrument not responding\n\nTry increasing the interrupt timeout\nor cycling the power on the "
                   "instrument");
