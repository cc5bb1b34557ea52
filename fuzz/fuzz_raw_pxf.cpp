// The PXF reader alone.
#define RAW_FUZZ_CHOICE 5
#include "fuzz_rawdownload.cpp"
