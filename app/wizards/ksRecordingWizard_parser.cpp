// The recording line parser: one packet into one record of the data file being built, appended
// to that file on disk.
#include "Codec1252.h"
#include "ksCommon.h"
#include "ksRecordingWizard.h"
#include "ksWizards_internal.h"
#include "tqEvents.h"
#include "tqFunctions.h"
#include <cmath>

namespace {
// Without blanks, TABs, CRs and LFs at either end.
QStringView Trimmed(QStringView S) {
  auto blank = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
  qsizetype first = 0, last = S.size();
  while (first < last && blank(S[first]))
    ++first;
  while (last > first && blank(S[last - 1]))
    --last;
  return S.mid(first, last - first);
}

bool SameFloat(double a, double b) {
  const double tolerance = std::max(std::min(std::fabs(a), std::fabs(b)) * 1E-12, 1E-12);
  return std::fabs(a - b) <= tolerance;
}
} // namespace

bool GPSFixFresh(const TGGA &Fix) { return GPSFixFresh(Fix, NowUTC()); }

int TksRecordingPacket::ColumnOf(const QString &Name, bool &Units) const {
  QString name = Name;
  Units = name.endsWith(QStringLiteral("Units"), Qt::CaseInsensitive);
  if (Units) name = name.left(name.size() - 5).trimmed();
  return FFile ? FFile->Columns()->IndexOfName(name) : -1;
}

const std::vector<std::pair<int, bool>> &TksRecordingPacket::FieldColumns() {
  if (!FFieldColumnsKnown) {
    FFieldColumns.clear();
    for (int i = 0; i < FColumns->Count(); ++i) {
      bool units = false;
      const int col = ColumnOf(FColumns->Strings(i), units);
      FFieldColumns.emplace_back(col, units);
    }
    FFieldColumnsKnown = true;
  }
  return FFieldColumns;
}

void TksRecordingPacket::AddDataLine(TObject *, const QByteArray &sData, TDateTime dDateTime) {
  FValuesPending = false;
  FValues->Clear();
  if (!FFile) return;
  TksColumns *columns = FFile->Columns();
  int row = FFile->DataCount();
  TNMEAString *sentence = nullptr;
  std::vector<int> valueOf; // NMEA: the sentence value of each file column, -1 for none
  try {
    const QString line = DecodeAnsi(sData);
    switch (columns->FormatType()) {
    case ftDelimited:
      // A line beginning with a blank is cut to the 999 characters after it.
      FFieldText = line.startsWith(u' ') ? line.mid(1, 999) : line;
      FValuesPending = SplitTextPlaces(FFieldText, FFieldPlaces, columns->DelimiterList(), columns->QuoteChar(),
                                       columns->ParseOptions());
      if (!FValuesPending)
        SplitText(FFieldText, FValues.get(), columns->DelimiterList(), columns->QuoteChar(), columns->ParseOptions());
      break;
    case ftFixed: {
      int start = 1;
      auto take = [&](const TksColumn *c) {
        if (c->ColStart() > 0) start = c->ColStart();
        FValues->Add(line.mid(start - 1, std::max(0, c->ColWidth())));
        start += std::max(0, c->ColWidth());
      };
      if (FColumns->Count() > 0) {
        // A name the file lacks keeps its place, so the later fields stay with their names.
        for (const auto &[col, units] : FieldColumns())
          if (const TksColumn *c = columns->Items(col))
            take(c);
          else
            FValues->Add(QString());
      } else
        for (int i = 0; i < columns->Count(); ++i)
          take(columns->Items(i));
      break;
    }
    case ftNMEA: {
      if (!FNMEA) return;
      TNMEAString *s = FNMEA->Decode(line.trimmed());
      if (!s) return;
      sentence = s;
      for (int i = 0; i < s->ValueCount(); ++i) {
        const int col = columns->IndexOfName(s->Value(i).Name);
        if (col < 0) continue;
        while (FValues->Count() <= col) {
          FValues->Add(QString());
          valueOf.push_back(-1);
        }
        FValues->SetStrings(col, s->AsString(i));
        valueOf[size_t(col)] = i;
      }
      const int station =
          s->IndexOf(QStringLiteral("Station ID")) >= 0 ? s->AsInteger(QStringLiteral("Station ID")) : MissingValue;
      const int dt = s->IndexOf(NMEADataTypeNames[ntDateTime].toString());
      const double dateTime = dt >= 0 ? s->AsFloat(dt) : MissingDouble;
      while (row > 0 && dateTime > 1.0 && FDateTime && SameFloat(FDateTime->GetData(row - 1), dateTime) &&
             (!FStationID || std::trunc(FStationID->GetData(row - 1)) == station)) {
        --row;
      }
      break;
    }
    case ftKestrane:
      ExtractNamedValues(line, FValues.get());
      break;
    default:
      break;
    }
    if (NameFields && (columns->FormatType() == ftDelimited || columns->FormatType() == ftKestrane)) NameNewFields();

    const auto &fields = FieldColumns();
    const int count = ValueCount();
    QString field;
    for (int i = 0; i < count; ++i) {
      int col = -1;
      bool units = false;
      if (sentence)
        col = i;
      else if (size_t(i) < fields.size())
        std::tie(col, units) = fields[size_t(i)];
      if (col < 0 || col >= columns->Count()) continue;
      QStringView text;
      if (FValuesPending) {
        const auto &[start, length] = FFieldPlaces[size_t(i)];
        text = Trimmed(QStringView(FFieldText).mid(start, length));
      } else {
        field = FValues->Strings(i);
        text = Trimmed(field);
      }
      if (text.isEmpty()) continue;
      if (units) {
        if (row == 0) columns->Items(col)->SetUnits(text.toString());
        continue;
      }
      // the usual cell: a plain number, as SetText would read it, without its copies
      if (!sentence && FFile->SetPlainNumber(col, row, text, u'.')) continue;
      // A decoded number goes in as the number: its display text ("48 07.038 N", "%.6g") would
      // come back rounded or not at all.
      const int v = sentence ? valueOf[size_t(i)] : -1;
      const TNMEADataType type = v >= 0 ? sentence->Value(v).DataType : ntString;
      if (v >= 0 && type != ntString && type != ntUnknown && type != ntCentury)
        FFile->SetValue(col, row, sentence->AsFloat(v));
      else
        FFile->SetText(col, row, text.toString(), u'.'); // as the instrument writes it, whatever the user's separator
    }
  } catch (...) {
    return;
  }

  // The stamp and the position join the record before it is written, so the disk copy holds
  // whole records; the stamp is the raw line's, read once per packet.
  try {
    if (TimeStamp.Enabled && FDateTime)
      FFile->SetColumnValue(FDateTime, row, dDateTime > 1.0 ? dDateTime : TimeStamp.AsDateTime());
    if (FGPS) {
      const TGGA fix = FGPS->Last();
      if (GPSFixFresh(fix)) {
        auto set = [&](const QString &Name, double V) {
          const int col = columns->IndexOfName(Name);
          if (col >= 0) FFile->SetValue(col, row, V);
        };
        set(QStringLiteral("Latitude"), fix.Position.Y);
        set(QStringLiteral("Longitude"), fix.Position.X);
        set(QStringLiteral("GPSTime"), fix.DateTime);
      }
    }
    FDirtyFrom = std::min(FDirtyFrom, row);
    if (!FBatching) WriteRows();
  } catch (const Exception &e) {
    Failed(e.Message());
  } catch (...) {
  }
  FOnDataLine->Execute(this);
}

void TksRecordingPacket::NameNewFields() {
  if (ValueCount() <= FColumns->Count()) return;
  while (FColumns->Count() < ValueCount()) {
    const QString name = QStringLiteral("Column ") + QString::number(FColumns->Count());
    FColumns->Add(name);
    if (FFile->Columns()->IndexOfName(name) < 0) FFile->AddColumn(name, ntUnknown);
  }
  FFieldColumnsKnown = false;
  // The disk copy has the columns of before: it is written again whole, header first.
  if (FRowsOnDisk > 0 && !FFile->FileName().isEmpty()) {
    FFileProcessed.reset();
    try {
      TksFileStream(FFile->FileName(), true).SetSize(0);
    } catch (const Exception &e) {
      Failed(e.Message());
    }
    FRowsOnDisk = 0;
    FRowStarts.clear();
    FDirtyFrom = 0;
  }
}

// Brings the disk copy up to the last record: a new file gets the native header first, so it
// loads even when the program dies mid-run; records a failed write left behind go out with the
// new ones, and a record changed after it was written (a merged NMEA line) is written again.
void TksRecordingPacket::WriteRows() {
  if (FFile->FileName().isEmpty()) {
    FDirtyFrom = INT_MAX;
    return;
  }
  // A record goes to the data file only after its line reached the raw file: on a disk that
  // stays full, the data file never holds a record whose line the raw file lacks.
  if (!FPending.isEmpty() || !FRawOut.isEmpty()) return;
  if (!FFileProcessed) {
    FFileProcessed = std::make_unique<TksFileStream>(FFile->FileName(), true);
    FRowStarts.clear();
    if (FFileProcessed->Size() == 0) {
      try {
        FFile->SaveToFile(FFileProcessed.get(), true, nullptr);
      } catch (...) {
        try {
          FFileProcessed->SetSize(0);
        } catch (...) {
        }
        FFileProcessed.reset();
        throw;
      }
      FRowsOnDisk = 0;
    } else if (FRowsOnDisk == 0)
      FRowsOnDisk = std::min(FDirtyFrom, FFile->DataCount()); // an older run's records are there already
    FDataEnd = FFileProcessed->Size();
  }
  const int last = FFile->DataCount() - 1;
  // Only the last few records on disk can be found again; older changes wait for the final save.
  const int oldest = FRowsOnDisk - int(FRowStarts.size());
  const int first = std::max(std::min(FDirtyFrom, FRowsOnDisk), oldest);
  const qint64 end = FDataEnd;
  const qint64 at = first < FRowsOnDisk ? FRowStarts[size_t(first - oldest)] : end;
  if (first < FRowsOnDisk) {
    FRowStarts.erase(FRowStarts.begin() + (first - oldest), FRowStarts.end());
    FFileProcessed->Seek(at, soFromBeginning);
  }
  QByteArray out;
  std::vector<qint64> starts;
  FFile->AppendRows(first, last, out, &starts);
  for (qint64 &s : starts)
    s += at;
  try {
    FFileProcessed->Write(out);
    // A shorter rewritten line leaves no tail of the longer one behind.
    if (at + out.size() < end) FFileProcessed->SetSize(at + out.size());
  } catch (...) {
    try {
      FFileProcessed->SetSize(end);
      FFileProcessed->Seek(end, soFromBeginning);
    } catch (...) {
    }
    // the records stay dirty: the next write tries them again
    FRowStarts.clear();
    FDirtyFrom = std::min(FDirtyFrom, FRowsOnDisk);
    throw;
  }
  FDataEnd = at + out.size();
  FRowsOnDisk = last + 1;
  FDirtyFrom = INT_MAX;
  for (qint64 s : starts)
    FRowStarts.push_back(s);
  while (FRowStarts.size() > 16)
    FRowStarts.pop_front();
  Succeeded();
}
