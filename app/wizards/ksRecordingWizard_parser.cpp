// The recording line parser: one packet into one record of the data file being built, appended
// to that file on disk.
#include "Codec1252.h"
#include "ksCommon.h"
#include "ksRecordingWizard.h"
#include "tqEvents.h"
#include "tqFunctions.h"
#include <cmath>

namespace {
const QString kBlanks = QStringLiteral(" \t\r\n");

bool SameFloat(double a, double b) {
  const double tolerance = std::max(std::min(std::fabs(a), std::fabs(b)) * 1E-12, 1E-12);
  return std::fabs(a - b) <= tolerance;
}

// A GPS fix older than this is no position for a record taken now.
constexpr double kGPSFixMaxAgeDays = 10.0 / 86400.0;
} // namespace

int TksRecordingPacket::ColumnOf(const QString &Name, bool &Units) const {
  QString name = Name;
  Units = name.endsWith(QStringLiteral("Units"), Qt::CaseInsensitive);
  if (Units) name = name.left(name.size() - 5).trimmed();
  return FFile ? FFile->Columns()->IndexOfName(name) : -1;
}

void TksRecordingPacket::AddDataLine(TObject *, const QByteArray &sData, TDateTime dDateTime) {
  FValues->Clear();
  if (!FFile) return;
  TksColumns *columns = FFile->Columns();
  int row = FFile->DataCount();
  bool merged = false;
  TNMEAString *sentence = nullptr;
  std::vector<int> valueOf; // NMEA: the sentence value of each file column, -1 for none
  try {
    const QString line = DecodeAnsi(sData);
    switch (columns->FormatType()) {
    case ftDelimited:
      // A line beginning with a blank is cut to the 999 characters after it.
      SplitText(line.startsWith(u' ') ? line.mid(1, 999) : line, FValues.get(), columns->DelimiterList(),
                columns->QuoteChar(), columns->ParseOptions());
      break;
    case ftFixed: {
      int start = 1;
      auto take = [&](const TksColumn *c) {
        if (c->ColStart() > 0) start = c->ColStart();
        FValues->Add(line.mid(start - 1, std::max(0, c->ColWidth())));
        start += std::max(0, c->ColWidth());
      };
      if (FColumns->Count() > 0) {
        for (int i = 0; i < FColumns->Count(); ++i) {
          bool units = false;
          if (const TksColumn *c = columns->Items(ColumnOf(FColumns->Strings(i), units))) take(c);
        }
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
      const int station = s->IndexOf(QStringLiteral("Station ID")) >= 0
                              ? s->AsInteger(QStringLiteral("Station ID"))
                              : MissingValue;
      const int dt = s->IndexOf(NMEADataTypeNames[ntDateTime].toString());
      const double dateTime = dt >= 0 ? s->AsFloat(dt) : MissingDouble;
      while (row > 0 && dateTime > 1.0 && FDateTime && SameFloat(FDateTime->GetData(row - 1), dateTime) &&
             (!FStationID || std::trunc(FStationID->GetData(row - 1)) == station)) {
        --row;
        merged = true;
      }
      break;
    }
    case ftKestrane:
      ExtractNamedValues(line, FValues.get());
      break;
    default:
      break;
    }

    for (int i = 0; i < FValues->Count(); ++i) {
      const QString text = TrimChars(FValues->Strings(i), kBlanks);
      int col = -1;
      bool units = false;
      if (sentence)
        col = i;
      else if (i < FColumns->Count())
        col = ColumnOf(FColumns->Strings(i), units);
      if (col < 0 || col >= columns->Count() || text.isEmpty()) continue;
      if (units) {
        if (row == 0) columns->Items(col)->SetUnits(text);
        continue;
      }
      // A decoded number goes in as the number: its display text ("48 07.038 N", "%.6g") would
      // come back rounded or not at all.
      const int v = sentence ? valueOf[size_t(i)] : -1;
      const TNMEADataType type = v >= 0 ? sentence->Value(v).DataType : ntString;
      if (v >= 0 && type != ntString && type != ntUnknown && type != ntCentury)
        FFile->SetValue(col, row, sentence->AsFloat(v));
      else
        FFile->SetText(col, row, text);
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
      if (!IsMissing(fix.DateTime) && std::fabs(NowUTC() - fix.DateTime) <= kGPSFixMaxAgeDays) {
        auto set = [&](const QString &Name, double V) {
          const int col = columns->IndexOfName(Name);
          if (col >= 0) FFile->SetValue(col, row, V);
        };
        set(QStringLiteral("Latitude"), fix.Position.Y);
        set(QStringLiteral("Longitude"), fix.Position.X);
        set(QStringLiteral("GPSTime"), fix.DateTime);
      }
    }
    WriteRows(row, merged);
  } catch (const Exception &e) {
    Failed(e.Message());
  } catch (...) {
  }
  FOnDataLine->Execute(this);
}

// Brings the disk copy up to Row: a new file gets the native header first, so it loads even
// when the program dies mid-run; records a failed write left behind go out before this one.
void TksRecordingPacket::WriteRows(int Row, bool Merged) {
  if (FFile->FileName().isEmpty()) return;
  if (!FFileProcessed) {
    FFileProcessed = std::make_unique<TksFileStream>(FFile->FileName(), true);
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
      FRowsOnDisk = Row; // an older run's records are there already
    FLastLine = FFileProcessed->Size();
  }
  const qint64 end = FFileProcessed->Size();
  int first = FRowsOnDisk;
  qint64 at = end;
  if (Merged && Row < FRowsOnDisk && Row == FRowsOnDisk - 1) {
    // The merged record replaces the line last written.
    first = Row;
    at = FLastLine;
  } else if (Row < FRowsOnDisk)
    first = Row;
  QByteArray out;
  qint64 lastStart = at;
  for (int r = first; r <= Row; ++r) {
    lastStart = at + out.size();
    out += EncodeAnsi(FFile->GetRow(r) + QStringLiteral("\r\n"));
  }
  try {
    FFileProcessed->Seek(at, soFromBeginning);
    FFileProcessed->Write(out);
    // A shorter merged line leaves no tail of the longer one behind.
    if (at + out.size() < end) FFileProcessed->SetSize(at + out.size());
  } catch (...) {
    try {
      FFileProcessed->SetSize(end);
      FFileProcessed->Seek(end, soFromBeginning);
    } catch (...) {
    }
    throw;
  }
  FLastLine = lastStart;
  FRowsOnDisk = Row + 1;
  Succeeded();
}
