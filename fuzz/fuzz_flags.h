#pragma once
// libFuzzer reads its flags after LLVMFuzzerInitialize, so a target may add its own defaults
// there; a flag given on the command line still wins, as it comes later.
#include <vector>

// Weights each kept input's mutations by its speed: the inputs of hundreds of kB that a run
// with -len_control=0 keeps are still mutated, only less often, and they and their offspring no
// longer take most of a run's time.
inline void PreferFastInputs(int *argc, char ***argv) {
  static char flag[] = "-entropic_scale_per_exec_time=1";
  static std::vector<char *> args;
  args.assign(*argv, *argv + *argc);
  args.insert(args.begin() + 1, flag);
  args.push_back(nullptr);
  *argv = args.data();
  ++*argc;
}
