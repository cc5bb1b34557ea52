#pragma once
// What the frame tests share: an instrument of the shipped catalog on a simulated instrument that
// carries the command families a frame talks to, on the test's clock.
#include "SimCommandFamilies.h"
#include "SimPort.h"
#include "WizardTestSupport.h"

// The user's decimal separator for the scope of the object ("," with "." for thousands).
class TDecimalScope {
public:
  explicit TDecimalScope(QChar Decimal) : FSaved(FormatSettings()) {
    FormatSettings().DecimalSeparator = Decimal;
    FormatSettings().ThousandSeparator = Decimal == u',' ? u'.' : u',';
  }
  ~TDecimalScope() { FormatSettings() = FSaved; }

private:
  TFormatSettings FSaved;
};

// A simulated instrument of Profile, awake at its prompt and not streaming, with Families, and
// a connected instrument of the catalog's Type on it.
struct TFamilyRig {
  static TSimProfile Awake(TSimProfile P) {
    P.Awake = true;
    P.HasStream = false;
    return P;
  }
  TFamilyRig(TSimProfile Profile, const QString &Type, std::initializer_list<TSimFamily> Families)
      : Sim(Awake(std::move(Profile))), State(AddSimFamilies(Sim.Sim(), Families)) {
    TShippedCatalog::Define(Instrument, Type, Sim.PortName());
    EXPECT_TRUE(Instrument.Connect());
  }
  ~TFamilyRig() { Instrument.Disconnect(); }
  TClockScope Clock;
  TDialogScope Dialogs;
  TShippedCatalog Catalog;
  TSimScope Sim;
  std::shared_ptr<TSimFamilies> State;
  TksInstrument Instrument;
  // The command lines the instrument took, as sent.
  QStringList Lines() const {
    QStringList l;
    for (const TSimLogEntry &e : const_cast<TSimScope &>(Sim)->Log())
      l << e.Line;
    return l;
  }
};
