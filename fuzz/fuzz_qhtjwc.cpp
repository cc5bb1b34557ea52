// Random instrument bytes for the qhtjwc download protocol; see OwnProtocolFuzz.h.
#include "OwnProtocolFuzz.h"
#include "QhtjwcProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  return FuzzOwnProtocol<TQhtjwcProtocol>(Data, Size, "#JWC\r");
}
