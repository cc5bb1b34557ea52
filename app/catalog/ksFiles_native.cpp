// The native data file ".ksd": its writer and the Application block that heads it and the
// download logs.
#include "Codec1252.h"
#include "DateUtils.h"
#include "IniFiles.h"
#include "ksFiles.h"
#include <QCoreApplication>
#include <QFileInfo>
#include <charconv>
#include <cmath>
#include <optional>

namespace {
// The build number compiled into the program; the version block's own build field is not used.
constexpr int ProgramBuild = 1270;

QString ProgramVersionText() {
  TFileVersionInfo info;
  GetFileVersionRec(QCoreApplication::applicationFilePath(), info);
  if (info.MajorVersion <= 0) return QStringLiteral("Unknown");
  return VersionToStr(info.MajorVersion, info.MinorVersion, info.Release, ProgramBuild);
}

struct TApplicationValue {
  QString Name, Value;
};

QList<TApplicationValue> ApplicationValues() {
  const TFormatSettings &fs = FormatSettings();
  return {{QStringLiteral("Name"), QFileInfo(QCoreApplication::applicationFilePath()).fileName()},
          {QStringLiteral("Title"), QCoreApplication::applicationName()},
          {QStringLiteral("Version"), ProgramVersionText()},
          {QStringLiteral("DateSeparator"), QString(fs.DateSeparator)},
          {QStringLiteral("TimeSeparator"), QString(fs.TimeSeparator)},
          {QStringLiteral("ThousandSeparator"), QString(fs.ThousandSeparator)},
          {QStringLiteral("DecimalSeparator"), QString(fs.DecimalSeparator)}};
}

// Lines collect here and go to the stream in one write per batch, so a million rows do not
// cost a million system calls; a short write still raises.
class TLineWriter {
public:
  // Room: the text held before a write; a header needs a few kB, rows up to a megabyte.
  explicit TLineWriter(TksFileStream *F, qsizetype Room = 4096) : FStream(F) { FText.reserve(Room); }
  ~TLineWriter() = default;
  void Line(const QString &Text) {
    FText += Text;
    EndLine();
  }
  // Lets a caller build a line in place.
  QString &Text() { return FText; }
  void EndLine() {
    FText += QStringLiteral("\r\n");
    if (FText.size() >= 1 << 20) Flush();
  }
  void Flush() {
    if (FText.isEmpty()) return;
    // Plain ASCII, as rows are, needs no table look-up.
    bool ascii = true;
    for (QChar c : std::as_const(FText))
      if (c.unicode() >= 0x80) {
        ascii = false;
        break;
      }
    FStream->Write(ascii ? FText.toLatin1() : EncodeAnsi(FText));
    FText.clear();
  }

private:
  TksFileStream *FStream;
  QString FText;
};

// One column's cell texts on disk. Numbers are written to read back as the same value: the
// shortest such text, or the column's Format where that keeps every digit (a display format
// that drops digits is for the screen and exports only). Other types as TksColumn::Formatted,
// with the pattern and sampling rate looked up once rather than for every cell.
class TCellText {
public:
  explicit TCellText(const TksColumn *C) : FColumn(C) {
    const TFormatSettings &fs = FormatSettings();
    FDecimal = fs.DecimalSeparator;
    const TNMEADataType type = C->DataType();
    if (type == ntFloat || type == ntInteger || type == ntLatitude || type == ntLongitude) {
      FKind = ckShortest;
      if (!C->Format().isEmpty()) {
        FKind = ckFormatted;
        // A display format's grouping ("1,234,567.0") would read back as a decimal comma.
        if (fs.ThousandSeparator != fs.DecimalSeparator) FThousand = fs.ThousandSeparator;
      }
      return;
    }
    if (!C->Format().isEmpty()) return;
    if (C->DataType() == ntDateTime) {
      const TksFile *file = C->OwnerFile();
      const bool fast =
          file && (file->Header()->GetKey(vhTimeInterval).trimmed().isEmpty() || file->Header()->TimeInterval() < 1);
      FKind = ckDateTime;
      FPattern = DateMask + u' ' + (fast ? TimeMaskMilliseconds : TimeMask);
    }
  }
  void Append(QString &Out, int Row) const {
    const double v = FColumn->GetData(Row);
    switch (FKind) {
    case ckShortest:
      if (!IsMissing(v)) AppendShortest(Out, v, FDecimal);
      break;
    case ckFormatted: {
      if (IsMissing(v)) break;
      QString text = FColumn->Formatted(v);
      if (!FThousand.isNull()) text.remove(FThousand);
      if (ReadsBack(text, v))
        Out += text;
      else
        AppendShortest(Out, v, FDecimal);
      break;
    }
    case ckDateTime:
      if (IsMissing(v) || v <= 1) break;
      try {
        Out += FormatDateTime(FPattern, v);
      } catch (...) {
      }
      break;
    default:
      Out += FColumn->Formatted(v);
      break;
    }
  }

private:
  bool ReadsBack(const QString &Text, double V) const {
    QByteArray b = Text.trimmed().toLatin1();
    for (char &c : b)
      if (c == FDecimal.toLatin1()) c = '.';
    double r = 0;
    const char *end = b.constData() + b.size();
    const auto res = std::from_chars(b.constData() + (b.startsWith('+') ? 1 : 0), end, r);
    return res.ec == std::errc() && res.ptr == end && r == V;
  }
  enum TKind { ckOther, ckShortest, ckFormatted, ckDateTime };
  const TksColumn *FColumn;
  TKind FKind = ckOther;
  QChar FDecimal, FThousand;
  QString FPattern;
};

QString SensorLine(const TksSensorList &List, int Index) {
  if (const TksSensor *s = List.GetSensor(Index))
    return s->Name().isEmpty() ? QString() : s->Name() + u'=' + s->Calibration[kscUser].Text();
  const QString line = List.Strings(Index);
  const qsizetype eq = line.indexOf(u'=');
  return eq > 0 ? line : QString();
}
} // namespace

void WriteApplicationHeader(TksFileStream *F, const QString &Section) {
  if (!F || !QCoreApplication::instance()) return;
  TLineWriter w(F);
  w.Line(u'[' + (Section.isEmpty() ? QStringLiteral("Application") : Section) + u']');
  for (const TApplicationValue &v : ApplicationValues())
    w.Line(v.Name + u'=' + v.Value);
  w.Line(QString());
  w.Flush();
}

int WriteApplicationSection(TCustomIniFile *Ini, const QString &Section) {
  if (!Ini || !QCoreApplication::instance()) return 0;
  const QString section = Section.isEmpty() ? QStringLiteral("Application") : Section;
  for (const TApplicationValue &v : ApplicationValues())
    Ini->WriteString(section, v.Name, v.Value);
  return 0;
}

bool TksFile::SaveToFile(TksFileStream *F, bool HeaderOnly, const TProgressEvent &Progress) {
  if (!F) return false;
  struct TEndProgress {
    TksFile *File;
    const TProgressEvent &Progress;
    ~TEndProgress() { EndProgress(File, Progress); }
  } endProgress{this, Progress};

  WriteApplicationHeader(F, QString());
  TLineWriter w(F, HeaderOnly ? 4096 : (1 << 20) + 4096);

  TksHeaderStringList *header = Header();
  w.Line(QStringLiteral("[Header]"));
  w.Line(QStringLiteral("Count=") + QString::number(header->Count()));
  for (int i = 0; i < header->Count(); ++i) {
    // The key lines and the first custom line always; later custom lines only with a value.
    if (i < 23 || !header->ValueFromIndex(i).isEmpty()) w.Line(SingleLine(header->Strings(i)));
  }
  w.Line(QString());

  const TksSensorList *sensors = Sensors();
  w.Line(QStringLiteral("[Calibrations]"));
  w.Line(QStringLiteral("Count=") + QString::number(sensors->Count()));
  for (int i = 0; i < sensors->Count(); ++i) {
    const QString line = SensorLine(*sensors, i);
    if (!line.isEmpty()) w.Line(SingleLine(line));
  }
  w.Line(QString());

  TksColumns *columns = Columns();
  w.Line(QStringLiteral("[Columns]"));
  w.Line(QStringLiteral("Count=") + QString::number(columns->Count()));
  QStringList titles, units;
  for (int i = 0; i < columns->Count(); ++i) {
    const TksColumn *c = columns->Items(i);
    w.Line(SingleLine(c->Title() + u'=' + NMEADataTypeNames[size_t(c->DataType())].toString() + u';' + c->Units() +
                      u';' + (c->Calculated() ? QStringLiteral("Calculated") : QString())));
    titles << SingleLine(c->Title());
    units << SingleLine(c->Units());
  }
  w.Line(QString());

  w.Line(QStringLiteral("[Data]"));
  w.Line(titles.join(u'\t'));
  w.Line(units.join(u'\t'));
  if (!HeaderOnly) {
    const QString detail = QStringLiteral("Saving: ") + QFileInfo(F->FileName()).fileName();
    const int rows = DataCount();
    std::vector<TCellText> cells;
    for (int i = 0; i < columns->Count(); ++i)
      cells.emplace_back(columns->Items(i));
    for (int r = 0; r < rows; ++r) {
      if (r % 1000 == 0 && Progress) {
        w.Flush();
        Progress(this, detail, r, rows, doPercent);
        QCoreApplication::processEvents();
      }
      QString &line = w.Text();
      for (size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) line += u'\t';
        cells[i].Append(line, r);
      }
      w.EndLine();
    }
  }
  w.Flush();
  return true;
}

// A record as the native file holds it, so the recording's disk copy reads back as the save does.
QString TksFile::GetRow(int iRow) const {
  QString row;
  const int count = FColumns->Count();
  row.reserve(count * 12);
  const bool inRange = iRow >= 0 && iRow < FDataCount;
  for (int i = 0; i < count; ++i) {
    if (i > 0) row += u'\t';
    const TksColumn *c = FColumns->Items(i);
    if (inRange && c) TCellText(c).Append(row, iRow);
  }
  return row;
}

void TksFile::AppendRows(int From, int To, QByteArray &Out, std::vector<qint64> *Starts) const {
  // The columns' text rules are looked up once for all the records, not for every cell.
  std::vector<std::optional<TCellText>> cells;
  const int count = FColumns->Count();
  cells.reserve(size_t(count));
  for (int i = 0; i < count; ++i) {
    const TksColumn *c = FColumns->Items(i);
    if (c)
      cells.emplace_back(std::in_place, c);
    else
      cells.emplace_back();
  }
  QString row;
  row.reserve(count * 16);
  for (int r = From; r <= To; ++r) {
    if (Starts) Starts->push_back(Out.size());
    row.resize(0); // keeps its room
    const bool inRange = r >= 0 && r < FDataCount;
    for (int i = 0; i < count; ++i) {
      if (i > 0) row += u'\t';
      if (inRange && cells[size_t(i)]) cells[size_t(i)]->Append(row, r);
    }
    // data rows are plain ASCII as a rule: those bytes go as they are
    const qsizetype at = Out.size();
    Out.resize(at + row.size());
    char *o = Out.data() + at;
    bool ascii = true;
    for (const QChar c : std::as_const(row)) {
      if (c.unicode() >= 0x80) {
        ascii = false;
        break;
      }
      *o++ = char(c.unicode());
    }
    if (!ascii) {
      Out.resize(at);
      Out += EncodeAnsi(row);
    }
    Out += "\r\n";
  }
}
