#include "ProgramStart.h"
#include "ksMainForm.h"

int main(int argc, char **argv) {
  return RunProgram(argc, argv, QStringLiteral("Quillet"), QStringLiteral("Kestrane Quillet Orvel"), [] {
    auto form = NewMainForm<TCustomMainForm>();
    form->SetAllowNoChildren(true);
    return form;
  });
}
