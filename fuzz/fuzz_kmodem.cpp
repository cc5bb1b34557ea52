// Random instrument bytes for the kmodem download protocol; see OwnProtocolFuzz.h.
#include "KmodemProtocol.h"
#include "OwnProtocolFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  return FuzzOwnProtocol<TKmodemProtocol>(Data, Size, "#027");
}
