/*
 * Maps each frame kind to its frame class, so callers work only with TCustomConfigFrame pointers
 * and kind values. The setup helpers and the type test use dynamic_cast, so a frame of another
 * kind is left untouched or gives false. The release and stop helpers act only on tide calibration
 * frames, so they can be run over every widget of a sheet.
 */
#include "ksConfigWizard_frames.h"
#include "ksCalibrationFrame.h"
#include "ksClockFrame.h"
#include "ksSamplingFrame.h"
#include "ksTareFrame.h"
#include "ksTideCalibration.h"

TCustomConfigFrame *CreateConfigFrame(TConfigFrameKind Kind, QWidget *Owner) {
  switch (Kind) {
  case cfkTare:
    return new TfmeTare(Owner);
  case cfkClock:
    return new TfmeClock(Owner);
  case cfkSampling:
    return new TfmeSampling(Owner);
  case cfkCalibration:
    return new TfmeCalibration(Owner);
  case cfkTidal:
    return new TfmeTideCalibration(Owner);
  }
  // Reached only for a value outside the enumeration; callers then get null.
  return nullptr;
}

void SetupTareFrame(TCustomConfigFrame *Frame, const QString &Get, const QString &Commands, const QString &Confirmation,
                    std::function<void()> OnSet) {
  auto *f = dynamic_cast<TfmeTare *>(Frame);
  if (!f) return;
  f->Get = Get;
  f->Confirmation = Confirmation;
  f->Commands()->SetText(Commands);
  // The frame's button calls OnSet, which the page builder wraps in RunStep.
  f->SetOnButtonClick(TNotifyEvent::Bind(f, [OnSet](TObject *) { OnSet(); }));
}

void SetupClockFrame(TCustomConfigFrame *Frame, const QString &Get, const QString &Put, const QString &Format,
                     std::function<void()> OnSet) {
  auto *f = dynamic_cast<TfmeClock *>(Frame);
  if (!f) return;
  f->Get = Get;
  f->Put = Put;
  f->Format = Format;
  f->SetOnDeviceSetClick(TNotifyEvent::Bind(f, [OnSet](TObject *) { OnSet(); }));
}

void SetInstrumentClock(TCustomConfigFrame *Frame, TksInstrument *Instrument) {
  if (auto *f = dynamic_cast<TfmeClock *>(Frame)) f->SetInstrumentClock(Instrument);
}

bool IsConfigFrameKind(const QWidget *Frame, TConfigFrameKind Kind) {
  switch (Kind) {
  case cfkTare:
    // The cast result converts to bool: true when Frame is that class or derives from it.
    return dynamic_cast<const TfmeTare *>(Frame);
  case cfkClock:
    return dynamic_cast<const TfmeClock *>(Frame);
  case cfkSampling:
    return dynamic_cast<const TfmeSampling *>(Frame);
  case cfkCalibration:
    return dynamic_cast<const TfmeCalibration *>(Frame);
  case cfkTidal:
    return dynamic_cast<const TfmeTideCalibration *>(Frame);
  }
  return false;
}

void ReleaseFrameInstrument(QWidget *Frame) {
  if (auto *f = dynamic_cast<TfmeTideCalibration *>(Frame)) f->SetInstrument(nullptr);
}

void StopFrameWork(QWidget *Frame) {
  if (auto *f = dynamic_cast<TfmeTideCalibration *>(Frame)) f->StopGetting();
}
