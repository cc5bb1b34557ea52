// The native data file ".ksd": its writer and the Application block that heads it and the
// download logs.
#include "Codec1252.h"
#include "IniFiles.h"
#include "ksFiles.h"
#include <QCoreApplication>
#include <QFileInfo>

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
  explicit TLineWriter(TksFileStream *F) : FStream(F) { FText.reserve((1 << 20) + 4096); }
  ~TLineWriter() = default;
  void Line(const QString &Text) {
    FText += Text;
    FText += QStringLiteral("\r\n");
    if (FText.size() >= 1 << 20) Flush();
  }
  void Flush() {
    if (FText.isEmpty()) return;
    FStream->Write(EncodeAnsi(FText));
    FText.clear();
  }

private:
  TksFileStream *FStream;
  QString FText;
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
    ~TEndProgress() {
      if (Progress) Progress(File, QString(), 0, 0, {});
    }
  } endProgress{this, Progress};

  WriteApplicationHeader(F, QString());
  TLineWriter w(F);

  TksHeaderStringList *header = Header();
  w.Line(QStringLiteral("[Header]"));
  w.Line(QStringLiteral("Count=") + QString::number(header->Count()));
  for (int i = 0; i < header->Count(); ++i) {
    // The key lines and the first custom line always; later custom lines only with a value.
    if (i < 23 || !header->ValueFromIndex(i).isEmpty()) w.Line(header->Strings(i));
  }
  w.Line(QString());

  const TksSensorList *sensors = Sensors();
  w.Line(QStringLiteral("[Calibrations]"));
  w.Line(QStringLiteral("Count=") + QString::number(sensors->Count()));
  for (int i = 0; i < sensors->Count(); ++i) {
    const QString line = SensorLine(*sensors, i);
    if (!line.isEmpty()) w.Line(line);
  }
  w.Line(QString());

  TksColumns *columns = Columns();
  w.Line(QStringLiteral("[Columns]"));
  w.Line(QStringLiteral("Count=") + QString::number(columns->Count()));
  QStringList titles, units;
  for (int i = 0; i < columns->Count(); ++i) {
    const TksColumn *c = columns->Items(i);
    w.Line(c->Title() + u'=' + NMEADataTypeNames[size_t(c->DataType())].toString() + u';' + c->Units() + u';' +
           (c->Calculated() ? QStringLiteral("Calculated") : QString()));
    titles << c->Title();
    units << c->Units();
  }
  w.Line(QString());

  w.Line(QStringLiteral("[Data]"));
  w.Line(titles.join(u'\t'));
  w.Line(units.join(u'\t'));
  if (!HeaderOnly) {
    const QString detail = QStringLiteral("Saving: ") + QFileInfo(F->FileName()).fileName();
    const int rows = DataCount();
    for (int r = 0; r < rows; ++r) {
      if (r % 1000 == 0 && Progress) {
        w.Flush();
        Progress(this, detail, r, rows, doPercent);
        QCoreApplication::processEvents();
      }
      w.Line(GetRow(r));
    }
  }
  w.Flush();
  return true;
}
