// Export of a profile to the file formats of hydrographic software: cast
// selection, depth bins, the format's locale and columns, its header and its
// line rules.
#include "Clock.h"
#include "DateUtils.h"
#include "ksFiles.h"
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

const QStringList ExportFormatNames{u"Kestrane Data File"_s,
                                    u"Kongsberg Simrad Neptune"_s,
                                    u"ELAC"_s,
                                    u"AML (csv)"_s,
                                    u"Hypack Velocity Profile"_s,
                                    u"Reson Velocity Profile"_s,
                                    u"Simplified Reson Velocity Profile"_s,
                                    u"Sonardyne SPI"_s,
                                    u"Sonardyne PRO"_s,
                                    u"Caris"_s,
                                    u"Kestrane Lumo SVP"_s};

const QStringList ExportFormatEndings{u".ksd"_s,       u".asvp"_s, u".sva"_s,
                                      u".csv"_s,       u".vel"_s,  u".log"_s,
                                      u"_reson.svp"_s, u".ssp"_s,  u".pro"_s,
                                      u"_caris.svp"_s, u".txt"_s};

namespace {
const QString kDepth = u"Depth"_s, kSV = u"Sound Velocity"_s,
              kTemp = u"Temperature"_s;

TksExportPreset Preset(QChar Delimiter, int Decimals,
                       std::initializer_list<QString> Columns,
                       const QString &Locale = QString()) {
  TksExportPreset p;
  p.Delimiter = Delimiter;
  p.Decimals = Decimals;
  int i = 0;
  for (const QString &c : Columns)
    p.Columns[size_t(i++)] = c;
  p.Locale = Locale;
  return p;
}
} // namespace

const std::array<TksExportPreset, ExportFormatCount> ExportPresets{
    Preset(u'\t', 3, {}),
    Preset(u' ', 3, {kDepth, kSV}, u"US"_s),
    Preset(u'\t', 3, {kDepth, kSV, kTemp, u"0.000"_s, u"0.000"_s}),
    Preset(u',', 3, {kDepth, kTemp, kSV, u"Battery"_s}),
    Preset(u' ', 3, {kDepth, kSV}, u"US"_s),
    Preset(u' ', 3, {kDepth, kSV, kTemp}),
    Preset(u' ', 0, {kDepth, kSV}),
    Preset(u'\t', 3, {kDepth, kSV}),
    Preset(u'\t', 3, {kDepth, kSV, u"Salinity"_s, kTemp}),
    Preset(u'\t', 3, {kDepth, kSV}),
    Preset(u'\t', 3, {u"Pressure"_s, kTemp, kSV}, u"GB"_s),
};

namespace {
// The process's format settings and masks come back however the export ends.
class TFormatSettingsScope {
public:
  TFormatSettingsScope() { SaveFormatSettings(FSaved); }
  ~TFormatSettingsScope() { RestoreFormatSettings(FSaved); }

private:
  TFormatSettings FSaved;
};

QString SlashedPath(QString s) { return s.replace(u'\\', u'/'); }

// Sums of one cast: per bin the time, the depth, the row count and one sum per
// column.
struct TCastBins {
  std::vector<double> TimeSum, BinDepth;
  std::vector<int> TimeCount, BinCount;
  std::vector<std::vector<double>> Sum;
  std::vector<std::vector<int>> Count;
  int MaxBin = 0;

  void Resize(int Bins, int Columns) {
    TimeSum.assign(size_t(Bins), 0);
    BinDepth.assign(size_t(Bins), 0);
    TimeCount.assign(size_t(Bins), 0);
    BinCount.assign(size_t(Bins), 0);
    Sum.assign(size_t(Columns), std::vector<double>(size_t(Bins), 0));
    Count.assign(size_t(Columns), std::vector<int>(size_t(Bins), 0));
  }
  double Mean(int k, int b) const {
    return Count[size_t(k)][size_t(b)] > 0
               ? Sum[size_t(k)][size_t(b)] / Count[size_t(k)][size_t(b)]
               : MissingDouble;
  }
};

// A date-time a record or header really holds: -32768 and day 0 (1899) are none.
bool IsTime(double Value) { return !IsMissing(Value) && Value > 1; }

QString PlainNumber(double Value) {
  return IsMissing(Value) ? QString()
                          : FormatNumber(Value, QString(), QChar(), QChar());
}

// "hh:nn:ss:zz": milliseconds with at least two digits (12:00:05.007 is
// 12:00:05:07).
QString ResonTime(TDateTime Value) {
  int h = 0, n = 0, s = 0, ms = 0;
  DecodeTime(Value, h, n, s, ms);
  const QString ts = FormatSettings().TimeSeparator;
  return FormatDateTime(u"hh:nn:ss"_s, Value) + ts +
         u"%1"_s.arg(ms, 2, 10, QChar(u'0'));
}

// Whole units, halves away from zero; the picture's zeros when there is no
// value.
QString Packed(const QString &Picture, double Value) {
  return IsMissing(Value) ? Picture : FormatFloat(Picture, Value);
}
} // namespace

namespace {
// The format's header, after the target is opened and before the first data
// line.
void WriteExportHeader(TksFile &File, TksFileStream &Stream,
                       TksExportFormat Format, const TksExportOptions &Options,
                       const QString &Name, int Lines, const TRangeRec &Kept,
                       TDateTime HeaderTime) {
  const TksColumn *dt = File.DateTimeColumn();
  // Over the whole file, not only the exported cast; a filter narrows the file.
  double first = !dt ? MissingDouble : !IsMissing(Kept.Min) ? Kept.Min : File.GetStatistics(dt).Min;
  double last = !dt ? MissingDouble : !IsMissing(Kept.Max) ? Kept.Max : File.GetStatistics(dt).Max;
  const TksHeaderStringList *h = File.Header();
  // Records without times: the cast's time is the header's, and its end is not known.
  if (!IsTime(first)) {
    first = IsTime(HeaderTime) ? HeaderTime : MissingDouble;
    last = MissingDouble;
  }
  // An unknown time is an empty field, never a date made of nothing.
  auto date = [](const QString &Pattern, double Value) {
    return IsTime(Value) ? FormatDateTime(Pattern, Value) : QString();
  };
  auto line = [&](const QString &s) { Stream.WriteLine(s); };
  switch (Format) {
  case ksExportKestrane: // the native file's own sections, its titles and units
    File.SaveToFile(&Stream, true, nullptr);
    break;
  case ksExportNeptune: {
    const QStringList items{
        u"("_s,
        u"SoundVelocity"_s,
        u"1.00"_s,
        QString::number(StrToIntDef(h->GetKey(vhSerialNumber).trimmed(), 0)),
        FormatDateTime(u"yyyymmddhhmm"_s, Now()),
        PlainNumber(Options.Latitude),
        PlainNumber(Options.Longitude),
        u"1000"_s,
        date(u"yyyymmddhhmm"_s, first),
        date(u"yyyymmddhhmm"_s, last),
        Options.Message,
        u"P"_s,
        QString::number(Lines), // the points that follow
        u")"_s};
    line(items.join(u' '));
    break;
  }
  case ksExportELAC:
    for (int i = 0; i < h->Count(); ++i)
      line(u'#' + h->Strings(i));
    break;
  case ksExportAMLcsv: {
    line(h->GetKey(vhInstrument) + u" S/N "_s + h->GetKey(vhSerialNumber));
    QString titles = u"Date/Time"_s, units;
    for (const QString &title : ExportPresets[Format].Columns) {
      if (title.isEmpty())
        break;
      titles += u',' + title;
      units += u',' + File.GetColumnUnits(title);
    }
    line(titles);
    line(units);
    break;
  }
  case ksExportHypack:
    line(u"FTP NEW 3 "_s + PlainNumber(Options.Latitude) + u' ' +
         PlainNumber(Options.Longitude) + u' ' +
         date(FormatSettings().ShortTimeFormat + u" MM/DD/YYYY"_s, first));
    break;
  case ksExportReson:
    line(u"Date . . . . . : "_s + date(u"DD MMM YY"_s, first));
    line(u"Vessel . . . . : "_s + Options.Vessel);
    line(u"Location . . . : "_s +
         FormatGeodetic(Options.Latitude, u"DDMM.MN"_s) + u' ' +
         FormatGeodetic(Options.Longitude, u"DDMM.ME"_s));
    line(u"Message. . . . : "_s + Options.Message);
    break;
  case ksExportSonardynePRO:
    line(u"Title: "_s + Name);
    line(u"Date: "_s + date(u"dd/mm/yyyy"_s, first));
    line(u"Time: "_s + date(FormatSettings().ShortTimeFormat, first));
    line(u"Probe Type: Kestrane"_s);
    line(u"Comment: "_s + Options.Message);
    break;
  case ksExportCarisSVP:
    line(u"[SVP_VERSION_2]"_s);
    line(Name);
    line(u"Section "_s +
         (IsTime(first) ? date(u"yyyy"_s, first) + u'-' +
                              QString::number(DayOfTheYear(first)) + u' ' +
                              date(u"hh:nn:ss"_s, first)
                        : QString()) +
         u' ' +
         FormatGeodetic(Options.Latitude, u"DDD:MM:SS"_s) + u' ' +
         FormatGeodetic(Options.Longitude, u"DDD:MM:SS"_s));
    break;
  case ksExportLumoSVP: {
    line(u"Now: "_s + date(u"dd/mm/yyyy hh:nn:ss"_s, first));
    line(u"Battery Level: "_s + h->GetKey(vhBattery));
    // The profiler's own files carry the serial number here, which the text
    // reader reads back.
    line(u"LumoSVP: S/N "_s + h->GetKey(vhSerialNumber));
    line(u"Site info: "_s + Options.Message);
    line(u"Latitude: "_s + PlainNumber(Options.Latitude));
    line(u"Longitude: "_s + PlainNumber(Options.Longitude));
    line(u"Mode: "_s + h->GetKey(vhSamplingMode));
    line(u"Tare: "_s + h->GetKey(vhPressureTare));
    const int p = File.Columns()->IndexOfName(u"Pressure"_s);
    if (p >= 0)
      line(u"Pressure units: "_s + File.Columns()->Items(p)->Units());
    break;
  }
  case ksExportResonSimple:
  case ksExportSonardyneSPI:
    break;
  }
}
} // namespace

namespace {
QString BaseName(const QString &Name) {
  const int dot = Name.lastIndexOf(u'.');
  return dot > 0 ? Name.left(dot) : Name;
}

// Files beside a raw download that its loader reads and writes: its per-file
// log and header file (also a log a name prefix shares), the session's
// "Download.log" and "Header.txt".
bool IsRawSideFile(const QString &Folder, const QString &Name) {
  const QStringList raws = QDir(Folder).entryList(QDir::Files | QDir::Hidden);
  const QString base = BaseName(Name), ext = Name.mid(base.size());
  const bool log = SameText(ext, u".log"_s), hdr = SameText(ext, u".hdr"_s);
  for (const QString &raw : raws) {
    const QString rawBase = BaseName(raw), rawExt = raw.mid(rawBase.size());
    const bool isRaw = SameText(rawExt, u".bin"_s) ||
                       (SameText(rawBase, u"RAW"_s) && rawExt.size() > 1 &&
                        std::all_of(rawExt.begin() + 1, rawExt.end(),
                                    [](QChar c) { return c.isDigit(); }));
    if (!isRaw)
      continue;
    if (SameText(Name, u"Download.log"_s) || SameText(Name, u"Header.txt"_s))
      return true;
    if ((log || hdr) && SameText(rawBase, base))
      return true;
    if (log && rawBase.size() > base.size() && rawBase[base.size()] == u'_' &&
        SameText(rawBase.left(base.size()), base))
      return true;
  }
  return false;
}

// The export's file: the format's extension, or its whole ending when the name
// comes from the data file, so that no two formats share a name ("_reson.svp",
// "_caris.svp"). An export never takes the name of its own source or of a raw
// download's side file: it gets "_export" then.
QString ExportTarget(const QString &FileName, const QString &Path,
                     TksExportFormat Format, const QString &Source) {
  const QString ending = ExportFormatEndings[Format];
  const QString ext = ending.mid(ending.lastIndexOf(u'.'));
  QString name = FileName.mid(Path.size());
  if (name.isEmpty()) {
    name = BaseName(QFileInfo(SlashedPath(Source)).fileName());
    if (name.isEmpty())
      name = u"Untitled"_s;
    name += ending;
  } else if (!name.endsWith(ext, Qt::CaseInsensitive) ||
             name.size() == ext.size()) {
    name = BaseName(name) + (ending.startsWith(u'_') ? ending : ext);
  }
  const QString source =
      Source.isEmpty() ? QString() : ResolvedFileName(SlashedPath(Source));
  auto taken = [&](const QString &Name) {
    return (!source.isEmpty() && ResolvedFileName(Path + Name) == source) ||
           IsRawSideFile(Path, Name);
  };
  const QString base = BaseName(name), suffix = name.mid(base.size());
  for (int i = 1; taken(name); ++i)
    name =
        base + u"_export"_s + (i > 1 ? QString::number(i) : QString()) + suffix;
  return Path + name;
}
} // namespace

int TksFile::Export(const QString &sFileName, TksExportFormat Format,
                    const TksExportOptions &Options,
                    const TProgressEvent &Progress) {
  const TksExportPreset &preset = ExportPresets[size_t(Format)];
  const TksCast &cast = Options.Cast;

  // Target: a folder takes the data file's own name.
  QString fileName = SlashedPath(sFileName);
  if (!fileName.isEmpty() && QFileInfo(fileName).isDir()) {
    while (fileName.endsWith(u'/'))
      fileName.chop(1);
    fileName += u'/';
  }
  const int slash = fileName.lastIndexOf(u'/');
  const QString path = slash < 0 ? QString() : fileName.left(slash + 1);

  TFormatSettingsScope settingsScope;
  if (path.isEmpty())
    throw Exception(u"Directory not defined"_s);
  if (!QFileInfo(path).isDir())
    throw Exception(u"Directory not found"_s);
  if (DataCount() == 0)
    throw Exception(u"No data to export"_s);
  // The records the filter keeps, as the views show them.
  std::vector<bool> kept(size_t(DataCount()), true);
  bool narrowed = false;
  for (int r = 0; r < DataCount(); ++r)
    if (Filtered(r))
      kept[size_t(r)] = false, narrowed = true;
  if (std::none_of(kept.begin(), kept.end(), [](bool k) { return k; }))
    throw Exception(u"No data to export: the filter hides every record"_s);

  // The header's time, for records without one: read with the file's settings, before the
  // format's own are in force.
  TDateTime headerTime = 0;
  if (const TksColumn *dt = DateTimeColumn(); !dt || !IsTime(GetStatistics(dt).Min))
    headerTime = Header()->TimeStamp();

  // Locale and separators, in force until the end.
  TFormatSettings &fs = FormatSettings();
  QChar dateOrder;
  if (!preset.Locale.isEmpty()) {
    SetLocale(preset.Locale);
    const QString shortDate = DecodeCharCodes(fs.ShortDateFormat);
    dateOrder = shortDate.isEmpty() ? QChar() : shortDate[0];
  } else {
    if (!Options.DateSeparator.isNull())
      fs.DateSeparator = Options.DateSeparator;
    if (!Options.TimeSeparator.isNull())
      fs.TimeSeparator = Options.TimeSeparator;
    if (!Options.DecimalSeparator.isNull())
      fs.DecimalSeparator = Options.DecimalSeparator;
    // A decimal separator equal to the delimiter would split every value in
    // two, whether it came from the options or from the settings in force.
    if (SameText(QString(fs.DecimalSeparator), QString(preset.Delimiter)))
      fs.DecimalSeparator = u'.';
    SetLocale(QString());
    dateOrder = Options.DateOrder;
  }
  const QString ds = DateSeparatorText;
  if (dateOrder == u'D')
    DateMask = u"DD"_s + ds + u"MM"_s + ds + u"yyyy"_s;
  else if (dateOrder == u'M')
    DateMask = u"MM"_s + ds + u"DD"_s + ds + u"YYYY"_s;
  else if (dateOrder == u'Y')
    DateMask = u"YYYY"_s + ds + u"MM"_s + ds + u"DD"_s;

  // The format's extension; a file being recorded is left alone.
  fileName = ExportTarget(fileName, path, Format, FileName());
  if (WritingFiles().IndexOf(fileName) >= 0)
    return -1;

  // Columns by the preset's titles; the native format takes them all.
  int n = 0;
  while (n < int(preset.Columns.size()) && !preset.Columns[size_t(n)].isEmpty())
    ++n;
  std::vector<int> map;
  QStringList constants;
  if (n == 0) {
    n = Columns()->Count();
    for (int k = 0; k < n; ++k) {
      map.push_back(k);
      constants << QString();
    }
  } else {
    for (int k = 0; k < n; ++k) {
      const QString &title = preset.Columns[size_t(k)];
      map.push_back(Columns()->IndexOfName(title));
      // The preset's constants are our own texts with "."; written like the
      // values around them.
      bool number = false;
      const double v = title.toDouble(&number);
      constants << (map.back() < 0 && number
                        ? FloatToStrF(v * preset.Scale, ffFixed, 15,
                                      preset.Decimals)
                        : QString());
    }
  }
  const int iDepth = Columns()->IndexOfName(kDepth);
  const int iDateTime = Columns()->IndexOfName(u"Date/Time"_s);
  if (n == 0)
    return -1;
  // The Reson packed field describes the bin: the means of these columns over
  // its rows.
  const bool reson = Format == ksExportReson;
  if (reson)
    for (const QString &title : {kSV, u"Pressure"_s, kTemp, u"Battery"_s})
      map.push_back(Columns()->IndexOfName(title));
  const int columns = int(map.size());

  auto depthOf = [&](int r) {
    return iDepth >= 0 ? float(GetValue(iDepth, r)) : float(MissingDouble);
  };

  // The cast: the deepest row below the start ends the down cast.
  float maxDepth = 0;
  int maxRow = 0, inCast = 0;
  for (int r = 0; r < DataCount(); ++r) {
    const float d = depthOf(r);
    if (d < cast.Start || !kept[size_t(r)])
      continue;
    if (d > maxDepth) {
      maxDepth = d;
      maxRow = r;
    }
    ++inCast;
  }
  if (inCast == 0)
    throw Exception(u"No data found to export - all below cast start"_s);

  // Bins. Rows are put in bins by rounding, and only the bins that receive rows
  // are kept, in depth order: a spike of 1e12 m makes one more bin, not a
  // trillion.
  const bool binning = cast.Interval > 0;
  auto binOf = [&](float d) {
    return std::nearbyint(double(d) / double(cast.Interval));
  };
  std::vector<double> binNumbers; // the bin (or row) number of each kept bin
  if (binning) {
    for (int r = 0; r < DataCount(); ++r) {
      const float d = depthOf(r);
      const double b = binOf(d);
      if (kept[size_t(r)] && d >= cast.Start && std::isfinite(b) && b >= 0)
        binNumbers.push_back(b);
    }
    std::sort(binNumbers.begin(), binNumbers.end());
    binNumbers.erase(std::unique(binNumbers.begin(), binNumbers.end()),
                     binNumbers.end());
  } else {
    for (int r = 0; r < DataCount(); ++r)
      binNumbers.push_back(r);
  }
  const int bins = int(binNumbers.size());
  std::array<TCastBins, 2> casts;
  for (auto &c : casts)
    c.Resize(bins, columns);

  TRangeRec keptTimes;
  keptTimes.Clear();
  for (int r = 0; r < DataCount(); ++r) {
    if (narrowed && kept[size_t(r)] && iDateTime >= 0)
      if (const double t = GetValue(iDateTime, r); !IsMissing(t)) keptTimes.Add(t);
    float d = depthOf(r);
    if (d < cast.Start || !kept[size_t(r)])
      continue;
    if ((cast.Direction == ksCastDown && r > maxRow) ||
        (cast.Direction == ksCastUp && r <= maxRow))
      continue;
    TCastBins &c = casts[r > maxRow ? 1 : 0];
    int b = r;
    if (binning) {
      const double number = binOf(d);
      if (!std::isfinite(number) || number < 0)
        continue;
      b = int(std::lower_bound(binNumbers.begin(), binNumbers.end(), number) -
              binNumbers.begin());
      d = float(number * double(cast.Interval));
    }
    if (b < 0 || b >= bins)
      continue;
    const double t = iDateTime >= 0 ? GetValue(iDateTime, r) : 0;
    if (t > 0) {
      c.TimeSum[size_t(b)] += t;
      ++c.TimeCount[size_t(b)];
    }
    c.BinDepth[size_t(b)] = d;
    ++c.BinCount[size_t(b)];
    for (int k = 0; k < columns; ++k) {
      const double v =
          map[size_t(k)] >= 0 ? GetValue(map[size_t(k)], r) : MissingDouble;
      if (IsMissing(v))
        continue;
      c.Sum[size_t(k)][size_t(b)] += v;
      ++c.Count[size_t(k)][size_t(b)];
    }
    c.MaxBin = std::max(c.MaxBin, b);
  }

  // Nothing in the chosen cast: no file is touched.
  auto received = [](const TCastBins &c) {
    return std::any_of(c.BinCount.begin(), c.BinCount.end(),
                       [](int x) { return x > 0; });
  };
  const bool down = received(casts[0]), up = received(casts[1]);
  if ((cast.Direction == ksCastDown && !down) ||
      (cast.Direction == ksCastUp && !up) ||
      (cast.Direction == ksCastBoth && !down && !up))
    return -1;

  // The data lines, made before the file is touched so that the header can
  // count them.
  const QString delimiter = preset.Delimiter;
  const QString shortName = QFileInfo(fileName).fileName();
  QStringList lines;
  int result = 0;
  for (int ci = 0; ci < 2; ++ci) {
    const TCastBins &c = casts[size_t(ci)];
    const bool reversed = ci == 1 && binning && cast.Direction == ksCastBoth;
    if (Format == ksExportELAC && ci == 1 && !reversed)
      continue;
    for (int i = 0; i <= c.MaxBin; ++i) {
      const int b = reversed ? c.MaxBin - i : i;
      if (c.BinCount[size_t(b)] == 0 ||
          float(c.BinDepth[size_t(b)]) < cast.Start)
        continue;
      const double t = c.TimeCount[size_t(b)] > 0
                           ? c.TimeSum[size_t(b)] / c.TimeCount[size_t(b)]
                           : 0;
      QString line;
      if (Format == ksExportAMLcsv) {
        const QString mask =
            Header()->TimeInterval() < 1 ? TimeMaskMilliseconds : TimeMask;
        line = delimiter + (c.TimeCount[size_t(b)] > 0
                                ? FormatDateTime(DateMask + u' ' + mask, t)
                                : QString());
      } else if (reson) {
        lines << (c.TimeCount[size_t(b)] > 0 ? ResonTime(t) : QString());
      }
      for (int k = 0; k < n; ++k) {
        const int col = map[size_t(k)];
        if (iDateTime >= 0 && col == iDateTime) {
          // The native file keeps every column where its title is; the others
          // never write the time as a value.
          if (Format == ksExportKestrane)
            line += delimiter + (c.TimeCount[size_t(b)] > 0
                                     ? Columns()->Items(iDateTime)->Formatted(t)
                                     : QString());
          continue;
        }
        const double v = iDepth >= 0 && col == iDepth
                             ? double(float(c.BinDepth[size_t(b)]))
                             : c.Mean(k, b);
        line +=
            delimiter + (IsMissing(v) ? constants[k]
                                      : FloatToStrF(v * preset.Scale, ffFixed,
                                                    15, preset.Decimals));
      }
      if (reson)
        line += u' ' + Packed(u"00000"_s, c.Mean(n, b)) +
                Packed(u"00000"_s, c.Mean(n + 1, b)) +
                Packed(u"000"_s, c.Mean(n + 2, b)) +
                Packed(u"00"_s, c.Mean(n + 3, b)) + u"0000"_s;
      lines << line.mid(1);
      if (b % 1000 == 0 && Progress) {
        Progress(this, u"Saving: "_s + shortName, b, DataCount(), doPercent);
        QCoreApplication::processEvents();
      }
      ++result;
    }
  }

  // The export is written beside the target and takes its name once complete;
  // an older file goes to its backup, which never replaces the source or a raw
  // download's side file.
  TFileReplacer replacer(fileName);
  const QFileInfo real(replacer.Target());
  const QString backup =
      real.absolutePath() + u"/Backup of "_s + real.fileName();
  if (QFileInfo::exists(replacer.Target()) &&
      ((!FileName().isEmpty() &&
        ResolvedFileName(backup) == ResolvedFileName(SlashedPath(FileName()))) ||
       IsRawSideFile(real.absolutePath(), QFileInfo(backup).fileName())))
    throw Exception(
        u"Cannot export to \"%1\": its backup would replace \"%2\""_s.arg(
            fileName, backup));
  try {
    TksFileStream stream(replacer.PartName(), true);
    WriteExportHeader(*this, stream, Format, Options, shortName, result, keptTimes,
                      headerTime);
    for (const QString &line : lines)
      stream.WriteLine(line);
  } catch (const EWriteError &e) {
    throw EWriteError(replacer.Explain(e.Message()));
  }
  replacer.Commit(backup);
  return result;
}

int TksFile::Export(TksExportFormats Formats,
                    const TksExportFormatPaths &sFilePaths,
                    const TksExportOptions &Options,
                    const TProgressEvent &Progress) {
  int result = -1;
  for (int f = 0; f < ExportFormatCount; ++f) {
    if (!Formats.Contains(TksExportFormat(f)))
      continue;
    if (result < 0)
      result = 0;
    result +=
        Export(sFilePaths[size_t(f)], TksExportFormat(f), Options, Progress);
  }
  return result;
}
