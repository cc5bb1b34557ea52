// The YQV reader alone.
#define RAW_FUZZ_CHOICE 4
#include "fuzz_rawdownload.cpp"
