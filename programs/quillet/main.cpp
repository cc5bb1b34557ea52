#include "ProgramStart.h"
#include "ksChartForm.h"
#include "ksMainForm.h"
#include "ksTableForm.h"
#include "ksValuesForm.h"

int main(int argc, char **argv) {
  // Quillet's own window kinds; the terminal program links none of them.
  RegisterTableForm();
  RegisterValuesForm();
  RegisterChartForms();
  return RunProgram(argc, argv, QStringLiteral("Quillet"), QStringLiteral("Kestrane Quillet Orvel"), [] {
    auto form = NewMainForm<TCustomMainForm>();
    form->SetAllowNoChildren(true);
    return form;
  });
}
