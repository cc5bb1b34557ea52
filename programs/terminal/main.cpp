#include "ProgramStart.h"
#include "ksMainForm.h"

int main(int argc, char **argv) {
  return RunProgram(argc, argv, QStringLiteral("Terminal"), QStringLiteral("Kestrane Terminal Orvel"), [] {
    auto form = NewMainForm<TCustomMainForm>();
    form->SetAllowNoChildren(false);
    return form;
  });
}
