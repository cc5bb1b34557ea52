// The JWC reader alone.
#define RAW_FUZZ_CHOICE 2
#include "fuzz_rawdownload.cpp"
