#pragma once
// The frames the configuration pages show for tare, clock, sampling, calibration and tide
// calibration items: made and set up in this one place, so the page builder needs to know no
// frame class.
#include "ksCustomWizard.h"
#include <functional>

enum TConfigFrameKind { cfkTare, cfkClock, cfkSampling, cfkCalibration, cfkTidal };

// A new frame of that kind on Owner.
TCustomConfigFrame *CreateConfigFrame(TConfigFrameKind Kind, QWidget *Owner);
// The tare frame: query, set commands (one per line), confirmation text and its Set button.
void SetupTareFrame(TCustomConfigFrame *Frame, const QString &Get, const QString &Commands, const QString &Confirmation,
                    std::function<void()> OnSet);
// The clock frame: query, set command, format and its Set button.
void SetupClockFrame(TCustomConfigFrame *Frame, const QString &Get, const QString &Put, const QString &Format,
                     std::function<void()> OnSet);
// Sets the instrument's clock from a clock frame (its Set button).
void SetInstrumentClock(TCustomConfigFrame *Frame, TksInstrument *Instrument);
bool IsConfigFrameKind(const QWidget *Frame, TConfigFrameKind Kind);
// A tide calibration frame lets go of the instrument it was given.
void ReleaseFrameInstrument(QWidget *Frame);
// A frame's run that waits on the instrument (a tide frame's averaging) ends now.
void StopFrameWork(QWidget *Frame);
