// The RZN reader alone.
#define RAW_FUZZ_CHOICE 3
#include "fuzz_rawdownload.cpp"
