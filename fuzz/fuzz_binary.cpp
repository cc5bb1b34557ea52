// Random instrument bytes for the binary download protocol; see OwnProtocolFuzz.h.
#include "BinaryProtocol.h"
#include "OwnProtocolFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  return FuzzOwnProtocol<TBinaryProtocol>(Data, Size, "#DUMP\r");
}
