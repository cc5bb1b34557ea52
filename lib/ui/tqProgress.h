#pragma once
// The progress callback that long operations report through, and its options. No widgets here:
// the data layer reports progress without knowing who shows it (tqProgressForms.h shows it).
#include "rtlBase.h"
#include <QFlags>
#include <functional>

enum TProgressOption {
  doIncrement = 0x01,   // show the step counter
  doPercent = 0x02,     // show the percentage
  doRemaining = 0x04,   // show the time remaining
  doResetTiming = 0x08, // passed through; the frame restarts its timing on its own
  doMarquee = 0x10,     // an indefinite bar
};
Q_DECLARE_FLAGS(TProgressOptions, TProgressOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TProgressOptions)

// Step Increment (0-based) of Increments, with a Detail text (empty keeps the shown one).
// Answers false to ask the caller to stop. Long operations call it once more at the end with
// an empty Detail, 0, 0 and no options.
using TProgressEvent = std::function<bool(TObject *Sender, const QString &Detail, int Increment, int Increments,
                                          TProgressOptions Options)>;

// That last call, for destructors: it also runs while an abort unwinds, and a progress that
// throws then (its window is closing) must not end the program.
inline void EndProgress(TObject *Sender, const TProgressEvent &Progress) noexcept {
  if (!Progress) return;
  try {
    Progress(Sender, QString(), 0, 0, {});
  } catch (...) {
    // the work is over either way
  }
}
