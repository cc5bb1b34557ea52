#include "ProgramStart.h"

int main(int argc, char **argv) {
  return RunProgram(argc, argv, QStringLiteral("Terminal"), QStringLiteral("Kestrane Terminal Orvel"));
}
