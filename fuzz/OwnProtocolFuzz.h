#pragma once
// Random instrument bytes for one of the maker's download protocols, on a fake clock. Checks that
// nothing crashes, that data only reaches an open file, that a file is completed only while it
// holds data, and that the item ends once the line goes quiet (no hang without a Cancel).
#include "OwnProtocol.h"
#include <cstdlib>

namespace {
class TCheckingSink : public TOwnProtocolSink {
public:
  bool OpenFile(int FileNo) override {
    if (FOpen || FileNo < -1) std::abort();
    FOpen = true;
    FSize = 0;
    return true;
  }
  bool WriteFile(QByteArrayView Data) override {
    if (!FOpen) std::abort();
    FSize += Data.size();
    return true;
  }
  bool CloseFile(int Code) override {
    if (!FOpen) std::abort();
    FOpen = false;
    return Code == 0 && FSize > 0; // an empty file is refused, as the session does
  }
  bool FileOpen() const override { return FOpen; }

private:
  bool FOpen = false;
  int64_t FSize = 0;
};

template <class TProtocol> int FuzzOwnProtocol(const uint8_t *Data, size_t Size, const QByteArray &Command) {
  if (Size < 2) return 0;
  TCheckingSink sink;
  TOwnProtocolSettings s;
  s.Command = Command;
  s.TimeOut = 1 + Data[0] % 30;
  s.FileLength = Data[1] * 17;
  s.FileNo = 12;
  s.Name = QStringLiteral("FILE_012");
  TProtocol p(sink, s);
  uint64_t now = 1000;
  TProtocolAction a;
  const auto drain = [&] {
    while (p.TakeAction(now, a)) {
    }
  };
  p.Start(now);
  // Each chunk: a control byte (low 4 bits: time step in 100 ms; high 4 bits: length in 16s, so
  // whole blocks can form) and that many instrument bytes.
  size_t i = 2;
  while (i < Size && p.End() == TOwnProtocol::TEnd::Running) {
    const uint8_t c = Data[i++];
    now += (c & 0x0F) * 100;
    drain();
    p.Tick(now);
    const size_t len = std::min<size_t>(((c >> 4) + 1) * 16 - (c & 1) * 13, Size - i);
    p.Receive(QByteArrayView(reinterpret_cast<const char *>(Data + i), qsizetype(len)), now);
    i += len;
  }
  // Silence: the item must end within its time-outs and retry limits.
  for (int step = 0; step < 4000 && p.End() == TOwnProtocol::TEnd::Running; ++step) {
    now += 250;
    drain();
    p.Tick(now);
  }
  if (p.End() == TOwnProtocol::TEnd::Running) std::abort();
  if (p.End() == TOwnProtocol::TEnd::Finished && p.Download_Result() != 0) std::abort();
  if (sink.FileOpen()) std::abort(); // every file was closed, completed or kept partial
  return 0;
}
} // namespace
