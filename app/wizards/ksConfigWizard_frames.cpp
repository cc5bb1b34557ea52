// Stand-in frames until the instrument frames are wired in: each shows its item's text and,
// for tare and clock, a Set button; they keep the setup the page builder gives them.
#include "ksConfigWizard_frames.h"
#include "ExceptionGuard.h"
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace {
class TStandInFrame : public TCustomConfigFrame {
public:
  TStandInFrame(TConfigFrameKind Kind, QWidget *Owner) : TCustomConfigFrame(Owner), FKind(Kind) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    FValue = new QLineEdit(this);
    FValue->setObjectName(u"Value"_s);
    FValue->setReadOnly(Kind == cfkTare);
    row->addWidget(FValue, 1);
    if (Kind == cfkTare || Kind == cfkClock) {
      FSet = new QPushButton(u"Set"_s, this);
      FSet->setObjectName(Kind == cfkTare ? u"Button"_s : u"Device_Set"_s);
      FSet->setAutoDefault(false);
      row->addWidget(FSet);
      connect(FSet, &QPushButton::clicked, this, [this] {
        if (OnSet) Guarded(OnSet);
      });
    }
    if (Kind == cfkTidal) setMinimumSize(500, 280);
    Loaded();
  }
  QString GetText() const override { return FKind == cfkCalibration ? QString() : FValue->text(); }
  void DoSetText(const QString &Value) override { FValue->setText(Value); }
  TConfigFrameKind FKind;
  QLineEdit *FValue;
  QPushButton *FSet = nullptr;
  TClockFrameSetup FClock;
  QString FGet, FConfirmation;
  std::function<void()> OnSet;
};
} // namespace

TCustomConfigFrame *CreateConfigFrame(TConfigFrameKind Kind, QWidget *Owner) { return new TStandInFrame(Kind, Owner); }

void SetupTareFrame(TCustomConfigFrame *Frame, const QString &Get, const QString &Commands, const QString &Confirmation,
                    std::function<void()> OnSet) {
  auto *f = dynamic_cast<TStandInFrame *>(Frame);
  if (!f) return;
  f->FGet = Get;
  f->FConfirmation = Confirmation;
  f->Commands()->SetText(Commands);
  f->OnSet = std::move(OnSet);
}

void SetupClockFrame(TCustomConfigFrame *Frame, const QString &Get, const QString &Put, const QString &Format,
                     std::function<void()> OnSet) {
  auto *f = dynamic_cast<TStandInFrame *>(Frame);
  if (!f) return;
  f->FClock = {Get, Put, Format, false};
  f->OnSet = std::move(OnSet);
}

TClockFrameSetup ClockFrameSetup(const TCustomConfigFrame *Frame) {
  auto *f = dynamic_cast<const TStandInFrame *>(Frame);
  return f && f->FKind == cfkClock ? f->FClock : TClockFrameSetup{};
}

bool IsConfigFrameKind(const QWidget *Frame, TConfigFrameKind Kind) {
  auto *f = dynamic_cast<const TStandInFrame *>(Frame);
  return f && f->FKind == Kind;
}

void ReleaseFrameInstrument(QWidget *) {}
