#include "ProgramStart.h"
#include "Quillet_Forms.h"
#include "ksChartForm.h"
#include "ksTableForm.h"
#include "ksTerminalForm.h"
#include "ksValuesForm.h"

int main(int argc, char **argv) {
  // Quillet's window kinds; the terminal program links only the terminal window.
  RegisterTerminalForm();
  RegisterTableForm();
  RegisterValuesForm();
  RegisterChartForms();
  return RunProgram(argc, argv, QStringLiteral("Quillet"), QStringLiteral("Kestrane Quillet Orvel"),
                    [] { return NewMainForm<TfrmQuilletMain>(); });
}
