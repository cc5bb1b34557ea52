// Streamed lines: delimited, fixed-width and NMEA 0183, made on the instrument's clock.
#include "Clock.h"
#include "SimInstrument.h"
#include <QDate>
#include <cmath>

namespace {
// TDateTime counts days, so milliseconds per day turns it into whole milliseconds.
constexpr int64_t kMsPerDay = 86400000;

// Negative decimals count as zero.
QByteArray Number(double Value, int Decimals) { return QByteArray::number(Value, 'f', std::max(0, Decimals)); }

double ColumnValue(const TSimColumn &C, int Index) {
  // Start 10, Step 0.5, Cycle 4 at Index 6 gives i 2 and so 11.
  const int i = C.Cycle > 0 ? Index % C.Cycle : Index;
  return C.Start + C.Step * i;
}

// "ddmm.mmm" or "dddmm.mmm", minutes carried into degrees when they round to 60.
QByteArray Angle(double Degrees, int DegreeDigits) {
  // The sign is dropped; the caller adds the hemisphere letter.
  double a = std::fabs(Degrees);
  int d = int(std::floor(a));
  double m = std::round((a - d) * 60.0 * 1000.0) / 1000.0;
  // 52.99999999 rounds its minutes to 60.000 and so becomes "5300.000".
  if (m >= 60.0) {
    ++d;
    m = 0;
  }
  QByteArray deg = QByteArray::number(d).rightJustified(DegreeDigits, '0');
  // Minutes are padded to six characters: 30 minutes at 12.5 degrees gives "1230.000".
  QByteArray min = Number(m, 3).rightJustified(6, '0');
  return deg + min;
}

struct TUtcParts {
  QDate Date;
  int H, M, S, Centi;
};
TUtcParts Split(TDateTime Utc) {
  const int64_t ms = int64_t(std::llround(Utc * double(kMsPerDay)));
  // Floor division keeps times before the epoch right: -0.25 days is day -1 at 18:00.
  const int64_t day = ms >= 0 ? ms / kMsPerDay : (ms - kMsPerDay + 1) / kMsPerDay;
  const int64_t inDay = ms - day * kMsPerDay;
  return {QDate(1899, 12, 30).addDays(day), int(inDay / 3600000), int(inDay / 60000 % 60), int(inDay / 1000 % 60),
          int(inDay % 1000 / 10)};
}
QByteArray Two(int V) { return QByteArray::number(V).rightJustified(2, '0'); }

QByteArray SentenceBody(const TSimSentence &S, TDateTime Utc) {
  const TUtcParts t = Split(Utc);
  const QByteArray hhmmss = Two(t.H) + Two(t.M) + Two(t.S);
  const QByteArray head = S.Talker.toLatin1() + S.Type.toLatin1() + ',';
  // Any type other than ZDA gets the GGA fields below; ZDA ends with a zero local zone.
  if (S.Type == QLatin1String("ZDA"))
    return head + hhmmss + '.' + Two(t.Centi) + ',' + Two(t.Date.day()) + ',' + Two(t.Date.month()) + ',' +
           QByteArray::number(t.Date.year()) + ",00,00";
  // GGA: time, position, quality, satellites, HDOP, altitude, geoid separation
  return head + hhmmss + ',' + Angle(S.Latitude, 2) + ',' + (S.Latitude < 0 ? 'S' : 'N') + ',' + Angle(S.Longitude, 3) +
         ',' + (S.Longitude < 0 ? 'W' : 'E') + ',' + QByteArray::number(S.Quality) + ',' + Two(S.Satellites) + ',' +
         Number(S.Hdop, 1) + ',' + Number(S.Altitude, 1) + ",M," + Number(S.Geoid, 1) + ",M,,";
}
} // namespace

QByteArray NmeaChecksum(QByteArrayView Body) {
  // The XOR of every byte, as two uppercase hex digits padded with zero.
  unsigned char x = 0;
  for (const char c : Body)
    x ^= static_cast<unsigned char>(c);
  return QByteArray::number(x, 16).toUpper().rightJustified(2, '0');
}

QByteArray TSimInstrument::StreamLine(int Index, TDateTime Utc) const {
  const TSimStream &s = FProfile.Stream;
  QByteArray line = s.Prefix.toLatin1();
  switch (s.Format) {
  case TSimStreamFormat::Delimited:
    for (int i = 0; i < s.Columns.size(); ++i) {
      if (i) line += s.Delimiter.toLatin1();
      line += Number(ColumnValue(s.Columns[i], Index), s.Columns[i].Decimals);
    }
    return line + "\r\n";
  case TSimStreamFormat::FixedWidth:
    for (const TSimColumn &c : s.Columns)
      line += Number(ColumnValue(c, Index), c.Decimals).rightJustified(c.Width, ' ');
    return line + "\r\n";
  case TSimStreamFormat::NMEA:
    // Each sentence is a line of its own; Prefix stands only before the first.
    for (const TSimSentence &sen : s.Sentences) {
      const QByteArray body = SentenceBody(sen, Utc);
      QByteArray sum = NmeaChecksum(body);
      // The extra nonzero byte always changes the XOR.
      if (HasFault(TSimFault::BadChecksum)) sum = NmeaChecksum(body + 'x');
      line += '$' + body + '*' + sum + "\r\n";
    }
    return line;
  }
  return line;
}

void TSimInstrument::ProduceStreamLines(uint64_t Now) {
  if (!FStreaming) return;
  const TDateTime utcNow = Clock().NowUTC();
  while (FStreaming && FStreamNextMs <= Now) {
    // Each line carries its own scheduled time: with an interval of 1000, next 5000 and now 7500,
    // lines for 5000, 6000 and 7000 are stamped 2.5, 1.5 and 0.5 s ago.
    const TDateTime utc = utcNow - double(Now - FStreamNextMs) / double(kMsPerDay);
    QByteArray line = StreamLine(FLineIndex++, utc);
    if (HasFault(TSimFault::Garbage)) line.prepend(SimNoise());
    Queue(line, std::max(FLastDue, FStreamNextMs), true);
    FStreamNextMs += uint64_t(FProfile.Stream.IntervalMs);
  }
}

void TSimInstrument::SendBurst(qsizetype Bytes) {
  if (!FProfile.HasStream || !FAttached) return;
  const TDateTime utc = Clock().NowUTC();
  QByteArray out;
  // Whole lines until at least Bytes, all with the same time, queued as one answer that the
  // chunking still cuts.
  while (out.size() < Bytes)
    out += StreamLine(FLineIndex++, utc);
  Queue(out, std::max(FLastDue, Clock().Milliseconds()), true);
}
