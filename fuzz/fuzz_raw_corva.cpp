// The CORVA reader alone.
#define RAW_FUZZ_CHOICE 1
#include "fuzz_rawdownload.cpp"
