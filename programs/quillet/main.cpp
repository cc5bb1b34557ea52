#include "ProgramStart.h"

int main(int argc, char **argv) {
  return RunProgram(argc, argv, QStringLiteral("Quillet"), QStringLiteral("Kestrane Quillet Orvel"));
}
