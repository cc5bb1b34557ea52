// Random bytes through the packet framers and the command protocol's reply shaping: no crash,
// the framer's buffer stays bounded, and every packet ends with its end string or has the
// fixed length.
#include "ksInstruments.h"
#include "ksPackets.h"
#include <QCoreApplication>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {
struct TFramers {
  TksCustomPacket Lines, Reply, Fixed, Ack;
  TksGPSPacket Gps;
  TksInstrument Instrument;
  TFramers() {
    Reply.SetStartString(QStringLiteral("#020"));
    Reply.SetEndString(QStringLiteral("OK>"));
    Fixed.SetStartString(QStringLiteral("$"));
    Fixed.SetEndString(QString());
    Fixed.SetLength(7);
    Ack.SetStartString(QStringLiteral("[6][13][10]"));
    for (TksCustomPacket *p : {&Lines, &Reply, &Fixed, &Ack})
      p->OnPacket = TBufferEvent::Bind(p, [p](TObject *, const QByteArray &Packet) {
        const QByteArray end = p->EndString().toLatin1();
        if (end.isEmpty() ? Packet.size() != p->Length() : !Packet.toUpper().endsWith(end.toUpper())) std::abort();
      });
  }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static int argc = 1;
  static char name[] = "fuzz_framer";
  static char *argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  static TFramers f;
  if (size == 0) return 0;
  // the first byte cuts the rest into chunks
  const size_t step = 1 + data[0] % 64;
  for (size_t pos = 1; pos < size; pos += step) {
    const QByteArray chunk(reinterpret_cast<const char *>(data + pos), int(std::min(step, size - pos)));
    for (TksCustomPacket *p : {&f.Lines, &f.Reply, &f.Fixed, &f.Ack, static_cast<TksCustomPacket *>(&f.Gps)}) {
      p->ParsePacketData(nullptr, chunk);
      if (p->Buffer().size() > TksCustomPacket::MaxBuffer) std::abort();
    }
  }
  if (f.Gps.Store()->Count() > 1000) f.Gps.Store()->Clear();
  // reply shaping, on a text that never reached an instrument (the default)
  const QString text = QString::fromLatin1(reinterpret_cast<const char *>(data), int(size));
  f.Instrument.CommandPrompt = QStringLiteral("OK>");
  f.Instrument.GetResponse(QStringLiteral("#020"), 0, text);
  QString value;
  f.Instrument.GetResponse(QStringLiteral("#0"), value, 0, text, QStringLiteral("[6]"), 0);
  return 0;
}
