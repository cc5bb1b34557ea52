// Arbitrary bytes as received NMEA lines: parsing, decoding through the built-in table, every
// display text and the stores must never crash, whatever the input.
#include "Codec1252.h"
#include "tqNMEA.h"
#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
  static TGGAData gga;
  static TNMEAFile file;
  if (gga.Leader().isEmpty()) gga.SetLeader(QStringLiteral("$GPGGA"));
  if (gga.Count() > 1000) gga.Clear();
  if (file.Count() > 100) file.Clear();
  // Each line is received 10 minutes after the one before as a time of day, so the store's
  // times wrap past midnight every 144 lines; equal times would make each look-up walk the store.
  int lineNo = 0;
  for (const QByteArray &raw : bytes.split('\n')) {
    const TDateTime received = std::fmod(++lineNo * 600.0 / 86400, 1.0);
    const QString line = DecodeAnsi(raw);
    QString address, payload, checksum;
    ParseNMEASentence(line, address, payload, checksum, QStringLiteral("$GP*"));
    NMEAChecksum(raw);
    if (TNMEAString *s = DefaultNMEAStrings()->Decode(line)) {
      for (int i = 0; i < s->ValueCount(); ++i) {
        try {
          s->AsString(i);
        } catch (const EConvertError &) {
          // only a definition's own bad geodetic format may raise here
        }
        s->AsFloat(i, QStringLiteral("M"));
        s->GetUnit(i);
      }
    }
    // The same line with a correct checksum, so the fields themselves are exercised.
    const qsizetype star = line.indexOf(u'*');
    const QString body = star < 0 ? line : line.left(star);
    DefaultNMEAStrings()->Decode(body + u'*' + NMEAChecksum(body));
    gga.Add(body + u'*' + NMEAChecksum(body), received);
    gga.Last();
    gga.Interpolate(gga.Received() - 0.5 / 86400);
    file.Add(line, 0.5);
    TDateTime d = 0;
    ZDADateTime(line, d, false);
  }
  return 0;
}
