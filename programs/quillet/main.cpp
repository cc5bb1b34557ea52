#include "ProgramStart.h"
#include "Quillet_Forms.h"
#include "ksChartForm.h"
#include "ksTableForm.h"
#include "ksValuesForm.h"

int main(int argc, char **argv) {
  // Quillet's own window kinds; the terminal program links none of them.
  RegisterTableForm();
  RegisterValuesForm();
  RegisterChartForms();
  return RunProgram(argc, argv, QStringLiteral("Quillet"), QStringLiteral("Kestrane Quillet Orvel"),
                    [] { return NewMainForm<TfrmQuilletMain>(); });
}
