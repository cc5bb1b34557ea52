// Random sender bytes for the X/YMODEM and ASCII receivers, on a fake clock. Checks that nothing
// crashes, that every receiver ends once the line goes quiet, that file data only arrives inside a
// file and never beyond a size the sender announced, and that every peer name reduces to a name
// part that cannot leave the target folder.
#include "AsciiReceiver.h"
#include "PeerFileName.h"
#include "XYModemReceiver.h"
#include <cstdlib>
#include <memory>

namespace {
class TCheckingSink : public TTransferSink {
public:
  int64_t BeginFile(const QString &PeerName, int64_t Size, QString &) override {
    if (FOpen) std::abort();
    FOpen = true;
    FSize = Size;
    FWritten = 0;
    QString error;
    const QString safe = SafePeerFileName(PeerName, error);
    if (!safe.isEmpty() && (safe.contains(u'/') || safe.contains(u'\\') || safe == u"..")) std::abort();
    return 0;
  }
  bool WriteData(QByteArrayView Data, QString &) override {
    if (!FOpen || Data.isEmpty()) std::abort();
    FWritten += Data.size();
    if (FSize >= 0 && FWritten > FSize) std::abort();
    return true;
  }
  bool EndFile(bool, QString &) override {
    if (!FOpen) std::abort();
    FOpen = false;
    return true;
  }

private:
  bool FOpen = false;
  int64_t FSize = -1, FWritten = 0;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size < 1) return 0;
  TCheckingSink sink;
  std::unique_ptr<TTransferReceiver> rx;
  const int kind = Data[0] % 7;
  if (kind == 6)
    rx = std::make_unique<TAsciiReceiver>(sink);
  else
    rx = std::make_unique<TXYModemReceiver>(sink, TXYModemKind(kind));
  uint64_t now = 1000;
  rx->Start(now);
  // Each chunk: a control byte (low 4 bits: time step in 250 ms, high 4 bits: length / 8 + 1
  // times 8, so whole blocks can form) and that many bytes of sender data.
  size_t i = 1;
  while (i < Size && rx->State() == TTransferState::Running) {
    const uint8_t c = Data[i++];
    now += (c & 0x0F) * 250;
    const size_t len = std::min<size_t>(((c >> 4) + 1) * 8 + (c & 1) * 1029, Size - i);
    rx->Receive(QByteArrayView(reinterpret_cast<const char *>(Data + i), qsizetype(len)), now);
    i += len;
    rx->Tick(now);
  }
  // Silence: every receiver must end within the time-outs.
  for (int step = 0; step < 400 && rx->State() == TTransferState::Running; ++step) {
    now += 500;
    rx->Tick(now);
  }
  if (rx->State() == TTransferState::Running) std::abort();
  return 0;
}
