// The recording framer: names, opens and splits the raw files and writes each packet to them.
#include "Clock.h"
#include "Codec1252.h"
#include "DateUtils.h"
#include "Dialogs.h"
#include "ksRecordingWizard.h"
#include "tqEvents.h"
#include "tqFunctions.h"
#include <QDir>
#include <algorithm>
#include <cmath>
#include <QFileInfo>

const QStringList RecordingModeNames = {QStringLiteral("Unknown"), QStringLiteral("Record"), QStringLiteral("Profile"),
                                        QStringLiteral("Rapid"),   QStringLiteral("Prompt"), QStringLiteral("Sound"),
                                        QStringLiteral("External")};
const TRecordingModes AllowedRecordingModes = RecordingModes({rmRecord, rmRapid, rmExternal});

namespace {
// Files are named by the local day, as the user reads it. The local reading costs a look at the
// zone files, so the zone's offset is taken again only once a minute of UTC has passed: a change
// of summer time reaches the names within a minute.
TDateTime LocalTime(TDateTime UTC) {
  static TDateTime offset = 0, taken = -1e9;
  if (std::fabs(UTC - taken) > 1.0 / 1440) {
    offset = std::round((Now() - NowUTC()) * 86400.0) / 86400.0;
    taken = UTC;
  }
  return UTC + offset;
}
} // namespace

// ---- TksTimeStamp ----

TDateTime TksTimeStamp::AsDateTime() const { return NowUTC(); }

QString TksTimeStamp::AsString(TDateTime Value) const {
  if (Value <= 1.0) Value = AsDateTime();
  const QString pattern = Format.isEmpty() ? QStringLiteral("YYYY-MM-DD HH:NN:SS") : Format;
  return FormatDateTime(pattern, Value) + (Delimiter.isEmpty() ? QStringLiteral("\t") : Delimiter);
}

// ---- TksRecordingPacket ----

TksRecordingPacket::TksRecordingPacket(TComponent *AOwner)
    : TksInstrumentPacket(AOwner), FValues(std::make_unique<TStringList>()), FColumns(std::make_unique<TStringList>()),
      FOnDataLine(std::make_unique<TNotifyEvents>()) {}

TksRecordingPacket::~TksRecordingPacket() {
  try {
    // The recording ends: a last reading that no line end followed is kept too. (A file closed
    // while the recording goes on leaves such a line to the next file, whole.) Whoever listened
    // for files opening may be going too.
    OnFileOpen = nullptr;
    WriteUnframed();
    Close();
  } catch (...) {
    // Close tells its own failures; nothing may leave a destructor
  }
  SetActiveFile(nullptr);
  SetGPS(nullptr);
  Unwatch();
}

void TksRecordingPacket::Unwatch() {
  if (FWatched) {
    FWatched->OnConnect()->Remove(static_cast<TObject *>(this));
    FWatched->OnDisconnect()->Remove(static_cast<TObject *>(this));
    if (auto *ks = dynamic_cast<TksInstrument *>(FWatched)) ks->OnLend()->Remove(static_cast<TObject *>(this));
  }
  FWatched = nullptr;
}

// Files are named by the local clock, as the wizard's example and the user read the day; only
// the stamps in the records are UTC.
QString TksRecordingPacket::FileName() {
  // A question only: the naming's record of the file in use stays as it was.
  const TDateTime date = FFileDate;
  const int index = FFileIndex;
  const QString result = NextRecordingFileName(LocalTime(TimeStamp.AsDateTime()));
  FFileDate = date;
  FFileIndex = index;
  return result;
}



void TksRecordingPacket::SetFileName(const QString &Value) {
  if (Value.compare(FFileName, Qt::CaseInsensitive) == 0) return;
  Close();
  FFileName = Value;
  FFileRecords = 0;
}

void TksRecordingPacket::SetFileNaming(const TksFileNaming &Value) {
  Close();
  FFileNaming = Value;
  FFileNaming.FileIndex = std::max(Value.FFileStartIndex, Value.FileIndex);
  FFileDate = 0;
}

QString TksRecordingPacket::NMEAStrings() const { return FNMEA ? FNMEA->CommaText() : QString(); }

void TksRecordingPacket::SetNMEAStrings(const QString &Value) {
  if (!FNMEA) {
    if (Value.isEmpty()) return;
    FNMEA = std::make_unique<TNMEAStrings>();
  }
  FNMEA->SetCommaText(Value);
}

void TksRecordingPacket::SetActiveFile(TksFile *Value) {
  if (Value == FFile) return;
  if (FFile) {
    if (FDirtyFrom != INT_MAX) try {
        WriteRows();
      } catch (const Exception &e) {
        Failed(e.Message());
      }
    TksFile *old = FFile;
    old->SetState(old->State() & ~TksFileState(ksRecording));
    old->OnColumnsChange().Remove(static_cast<TObject *>(this));
    old->RemoveFreeNotification(this);
    FFile = nullptr;
    FFileProcessed.reset();
    if (old->Owner() == this) delete old;
  }
  FFile = Value;
  FDataName = FFile ? FFile->FileName() : QString();
  FRowsOnDisk = 0;
  FDirtyFrom = INT_MAX;
  FRowStarts.clear();
  if (FFile) {
    FFile->SetState(FFile->State() | ksRecording);
    FFile->FreeNotification(this);
    FFile->OnColumnsChange().Add(this, TNotifyEvent(this, &TksRecordingPacket::ColumnsChanged));
    if (FGPS) {
      auto add = [&](const QString &Name, TNMEADataType Type) {
        if (FFile->Columns()->IndexOfName(Name) < 0) FFile->AddColumn(Name, Type);
      };
      add(QStringLiteral("Latitude"), ntLatitude);
      add(QStringLiteral("Longitude"), ntLongitude);
      add(QStringLiteral("GPSTime"), ntDateTime);
    }
    // Fields named from the lines of an earlier file (Next File, a new period) keep their columns
    // in every file of the recording.
    if (NameFields)
      for (int i = 0; i < FColumns->Count(); ++i)
        if (FFile->Columns()->IndexOfName(FColumns->Strings(i)) < 0) FFile->AddColumn(FColumns->Strings(i), ntUnknown);
  }
  ColumnsChanged(this);
}

void TksRecordingPacket::ColumnsChanged(TObject *) {
  FFileProcessed.reset();
  FFieldColumnsKnown = false;
  FDateTime = FFile ? FFile->DateTimeColumn() : nullptr;
  FStationID = FFile ? FFile->StationIDColumn() : nullptr;
}

void TksRecordingPacket::SetGPS(TksGPSPacket *Value) { SetWatched(FGPS, Value); }

void TksRecordingPacket::SetInstrument(TCustomInstrument *Value) {
  bool unknown = false;
  uint64_t quietSince = UINT64_MAX;
  if (Value != Instrument()) {
    ReleaseHeld();
    FAnswers.Reset();
    // Joining a stream: the bytes before tell whether its first line is whole.
    FFirstLine = TFirstLine::Whole;
    FEndRest.clear();
    const QByteArray end = EncodeAnsi(EndString());
    if (Value && StartString().isEmpty() && !end.isEmpty()) {
      const int n = Value->BufferCount();
      const auto *ks = dynamic_cast<const TksInstrument *>(Value);
      const QByteArray prompt = ks ? EncodeAnsi(ks->CommandPrompt) : QByteArray();
      // the last bytes, as many as the longer of the end string and the prompt
      const int k = std::min(n, int(std::max(end.size(), prompt.size())));
      const QByteArrayView tail(reinterpret_cast<const char *>(Value->Data()) + (n - k), k);
      // bytes of an earlier connection say nothing of where this one began
      if (n == 0 || (ks && !ks->ReceivedSinceConnect())) {
        unknown = true;
        // an instrument connected and silent: its line has been quiet since the connection
        if (ks && Value->GetConnected() && !ks->ReceivedSinceConnect()) quietSince = ks->ConnectedMs();
      }
      else if (!tail.endsWith(end.right(1)) && (prompt.isEmpty() || !tail.endsWith(prompt))) {
        // no line end and no prompt (after which the next byte begins a line): mid-line
        FFirstLine = TFirstLine::Cut;
        // the last bytes may have begun the end string: its rest then ends the cut line
        if (const qsizetype begun = BegunEnd(tail.toByteArray(), end); begun > 0) FEndRest = end.mid(begun);
      }
    }
  }
  Unwatch();
  TksInstrumentPacket::SetInstrument(Value);
  FWatched = Instrument();
  if (FWatched) {
    FWatched->OnConnect()->Add(this, TNotifyEvent(this, &TksRecordingPacket::InstrumentConnected));
    FWatched->OnDisconnect()->Add(this, TNotifyEvent(this, &TksRecordingPacket::InstrumentDisconnected));
    // a download that takes the line and gives it back breaks it as a reconnect does
    if (auto *ks = dynamic_cast<TksInstrument *>(FWatched))
      ks->OnLend()->Add(this, TNotifyEvent(this, &TksRecordingPacket::InstrumentDisconnected));
  }
  // Nothing heard since the connection: where a line begins shows as the framer's inputs show it.
  if (unknown) BeginAfterBreak(quietSince);
}

void TksRecordingPacket::BeginAfterBreak(uint64_t QuietSinceMs) {
  // The rest of a line cut by the break goes into the raw file only; after a heard quiet the next
  // byte begins a line (MidStream).
  SetMidStream(QuietSinceMs);
  FFirstLine = TFirstLine::Whole;
  FEndRest.clear();
  FTailBegun = FTailTold = false;
}

void TksRecordingPacket::InstrumentConnected(TObject *) {
  // the quiet that tells where a line begins counts from the connection
  BeginAfterBreak();
}

void TksRecordingPacket::InstrumentDisconnected(TObject *) {
  // A line cut by a lost connection must not be glued to the first line after it, and the
  // stream may be mid-line when the connection comes back.
  BeginAfterBreak();
}

void TksRecordingPacket::DoTail(const QByteArray &Value) {
  const bool text = std::any_of(Value.begin(), Value.end(), [](char c) { return c != '\r' && c != '\n'; });
  try {
    const TDateTime dateTime = TimeStamp.AsDateTime();
    OpenNamed(dateTime);
    // The raw file keeps it as it came, its stamp before its line: none before the line end left
    // of the line before the break.
    if (text && !std::exchange(FTailBegun, true) && TimeStamp.Enabled)
      FRawOut += EncodeAnsi(TimeStamp.AsString(dateTime));
    FRawOut += Value;
  } catch (...) {
  }
  if (text && !std::exchange(FTailTold, true))
    SystemEvents()->Execute(this, QStringLiteral("Recording"),
                            QStringLiteral("the first line after the connection is not recorded: it came before the "
                                           "line was heard quiet, so it may be the rest of a line the connection "
                                           "cut; the raw file keeps it"));
  // outside a delivery (the quiet watch) nothing else writes it out
  if (!Receiving()) Flush();
}

void TksRecordingPacket::AddRecord(const QByteArray &Line, TDateTime DateTime) {
  FLastRecord = Line;
  AddDataLine(this, Line, DateTime);
}

namespace {
QString LineText(const QByteArray &Line) {
  QByteArray t = Line;
  while (!t.isEmpty() && (t.back() == '\r' || t.back() == '\n'))
    t.chop(1);
  return DecodeAnsi(t);
}
} // namespace

void TksRecordingPacket::ReleaseHeld() {
  QList<QByteArray> lines;
  FAnswers.Release(lines);
  const bool batching = FBatching;
  FBatching = true;
  // No prompt came yet to say they were the reply: the ones shaped as the records are records.
  for (const QByteArray &line : std::as_const(lines))
    if (LikeARecord(line)) AddRecord(line, TimeStamp.AsDateTime());
  FBatching = batching;
}

bool TksRecordingPacket::LikeARecord(const QByteArray &Line) const {
  if (!FFile || FFile->Columns()->FormatType() != ftDelimited) return true;
  const TksColumns *columns = FFile->Columns();
  auto fields = [&](const QByteArray &L) {
    TStringList f;
    SplitText(LineText(L), &f, columns->DelimiterList(), columns->QuoteChar(), columns->ParseOptions());
    QStringList r;
    for (int i = 0; i < f.Count(); ++i)
      r << f.Strings(i).trimmed();
    return r;
  };
  auto number = [](const QString &S) {
    bool ok = false;
    S.toDouble(&ok);
    return ok;
  };
  const QStringList mine = fields(Line);
  if (mine.isEmpty()) return false;
  if (FLastRecord.isEmpty()) // nothing to compare with: numbers only
    return std::all_of(mine.begin(), mine.end(), [&](const QString &f) { return f.isEmpty() || number(f); });
  const QStringList last = fields(FLastRecord);
  if (mine.size() != last.size()) return false;
  for (qsizetype i = 0; i < mine.size(); ++i)
    if (number(last[i]) && !mine[i].isEmpty() && !number(mine[i])) return false;
  return true;
}

void TksRecordingPacket::Notification(TComponent *AComponent, TOperation Operation) {
  if (Operation == opRemove) {
    if (AComponent == FFile) {
      const QString name = FDataName; // the file is half gone: its own name cannot be asked
      FFileProcessed.reset();
      FFile = nullptr;
      FDateTime = FStationID = nullptr;
      // Freed elsewhere while recording: the lines go on into the raw file alone, never unsaid.
      if (!TempFile && !name.isEmpty())
        Failed(QStringLiteral("the data file \"%1\" was closed; the lines received from now on go into \"%2\" only")
                   .arg(QDir::toNativeSeparators(name), QDir::toNativeSeparators(FFileName)));
    }
    if (AComponent == FGPS) FGPS = nullptr;
    if (AComponent == FWatched) FWatched = nullptr;
  }
  TksInstrumentPacket::Notification(AComponent, Operation);
}

void TksRecordingPacket::SetFileOpen(bool Value) {
  if (Value == FFileOpen) return;
  if (Value)
    Open();
  else
    Close();
}

TStrings *TksRecordingPacket::Values() const {
  if (FValuesPending) {
    FValuesPending = false;
    FValues->BeginUpdate();
    FValues->Clear();
    for (const auto &[start, length] : FFieldPlaces)
      FValues->Add(FFieldText.mid(start, length));
    FValues->EndUpdate();
  }
  return FValues.get();
}

void TksRecordingPacket::SetValues(const TStrings *Value) {
  if (!Value) return;
  FValuesPending = false;
  FValues->Assign(*Value);
}
void TksRecordingPacket::SetColumns(const TStrings *Value) {
  if (Value) FColumns->Assign(*Value);
  FFieldColumnsKnown = false;
}

QString TksRecordingPacket::NextRecordingFileName(TDateTime DateTime) {
  QString result = FFileName;
  if (TempFile) return QString();
  if (!FFileNaming.Enabled()) return result;
  if (DateTime <= 1.0) DateTime = LocalTime(TimeStamp.AsDateTime());
  switch (FFileNaming.AutoName()) {
  case fnNone:
    break;
  case fnPeriodic:
    result = FFileNaming.GetFileName(DateTime, false);
    break;
  case fnStartTime:
    if (FFileRecords == 0 && !FFileNaming.DateTimeFormat().isEmpty()) result = FFileNaming.GetFileName(DateTime, false);
    break;
  case fnAutoNumber:
    if (!result.isEmpty() && FFileNaming.FileIndex != 0 && FFileNaming.FileIndex == FFileIndex) {
      if (FFileNaming.FileMaxRecords() > 0 && FFileNaming.FileMaxRecords() < FFileRecords)
        result = FFileNaming.GetFileName(DateTime, false);
      else
        return result;
    } else
      result = FFileNaming.GetFileName(DateTime, false);
    break;
  }
  FFileDate = DateTime;
  FFileIndex = FFileNaming.FileIndex;
  return result;
}

namespace {
// The folder of a recording file, made when missing; raises naming it when it cannot be.
void MakeFolderOf(const QString &FileName) {
  const QString folder = QFileInfo(FileName).absolutePath();
  if (!QDir().mkpath(folder) || !QFileInfo(folder).isWritable())
    throw Exception(QStringLiteral("Unable to create folder \"%1\"").arg(QDir::toNativeSeparators(folder)));
}
} // namespace

void TksRecordingPacket::CheckFileTarget() {
  if (TempFile || !FFileNaming.Enabled()) return;
  FFileNaming.CheckNumberFormat();
  // The first name as it will be, without moving the naming on.
  TksFileNaming naming = FFileNaming;
  const TDateTime now = LocalTime(TimeStamp.AsDateTime());
  const QString name = naming.AutoName() == fnNone ? FFileName : naming.GetFileName(now, false);
  if (!name.isEmpty()) MakeFolderOf(name);
}

std::unique_ptr<TksRecordingPacket> NewCommandLineRecording(const TksPacketDetails &Packet,
                                                            const TksFileNaming &Naming, const TksTimeStamp &Stamp) {
  auto recording = std::make_unique<TksRecordingPacket>(nullptr);
  recording->SetDetails(Packet);
  // The files always come from the naming, connected at start or later: without it the
  // packet would write into a hidden temporary file.
  TksFileNaming naming = Naming;
  naming.SetEnabled(true);
  recording->SetFileNaming(naming);
  recording->TimeStamp = Stamp;
  recording->CheckFileTarget();
  return recording;
}

bool TksRecordingPacket::Open() {
  Close();
  try {
    OnFileOpen(this, FFileName);
    const QString name = FFileName.isEmpty() ? TempFiles().AddFile(QStringLiteral(".dat")) : FFileName;
    FFileRaw = std::make_unique<TksFileStream>(name, true);
    FRawEnd = FFileRaw->Size();
    FFileOpen = true;
  } catch (...) {
    Close();
    throw;
  }
  return true;
}

void TksRecordingPacket::WriteUnframed() {
  // Inside a delivery the framer still owns these bytes.
  if (Receiving()) return;
  const QByteArray tail = Buffer();
  if (tail.isEmpty()) return;
  // Bytes before a start string are no packet's; a packet begun is kept.
  if (!StartString().isEmpty() && IndexOfNoCase(tail, EncodeAnsi(StartString()), 0) != 0) return;
  TksCustomPacket::Clear();
  const TDateTime dateTime = TimeStamp.AsDateTime();
  if (TimeStamp.Enabled) FRawOut += EncodeAnsi(TimeStamp.AsString(dateTime));
  FRawOut += tail;
  if (!FFileOpen) OpenNamed(dateTime);
}

void TksRecordingPacket::Close() {
  // Lines held as a possible reply were data after all: none is lost when the file closes.
  ReleaseHeld();
  Flush();
  FFileRaw.reset();
  FFileProcessed.reset();
  FFileOpen = false;
  if (FFile && FFile->Modified() && !FFile->FileName().isEmpty()) {
    try {
      FFile->SaveToFile(FFile->FileName(), false);
    } catch (const Exception &e) {
      // The records stay in memory, still marked modified, for the user to save elsewhere.
      Failed(e.Message());
    }
  }
}

bool TksRecordingPacket::WritePendingTo(const QString &FileName) {
  FlushRaw();
  if (FPending.isEmpty()) return true;
  // the open raw file was just tried; another writer of it would be refused
  if (FileName.isEmpty() || (FFileRaw && FileName.compare(FFileName, Qt::CaseInsensitive) == 0)) return false;
  std::unique_ptr<TksFileStream> other;
  qint64 end = 0;
  try {
    other = std::make_unique<TksFileStream>(FileName, true);
    end = other->Size();
    other->Write(FPending);
  } catch (const Exception &e) {
    // a part written is taken back: the bytes go out once
    try {
      if (other) other->SetSize(end);
    } catch (...) {
    }
    FLastError = e.Message();
    return false;
  }
  if (FileName.compare(FFileName, Qt::CaseInsensitive) == 0) FRawEnd = end + FPending.size();
  FPending.clear();
  Succeeded();
  return true;
}

bool TksRecordingPacket::OpenNamed(TDateTime DateTime) {
  // Without a file of the naming's the bytes wait in memory: never a hidden temporary file.
  bool named = true;
  try {
    const QString name = NextRecordingFileName(LocalTime(DateTime));
    if (FFileNaming.Enabled() && !(FFileOpen && name.compare(FFileName, Qt::CaseInsensitive) == 0)) {
      if (name.isEmpty())
        SetFileName(QString());
      else {
        MakeFolderOf(name);
        SetFileName(name);
      }
    }
  } catch (const Exception &e) {
    named = FFileOpen;
    Failed(e.Message());
  }
  try {
    if (!FFileOpen && named) Open();
  } catch (const Exception &e) {
    Failed(e.Message());
  }
  return FFileOpen;
}

void TksRecordingPacket::DoPacket(const QByteArray &Value) {
  // Joined between CR and LF: the LF ends the line begun before, and the line after it in the
  // same packet is a whole one.
  if (const QByteArray rest = std::exchange(FEndRest, QByteArray());
      !rest.isEmpty() && FFirstLine == TFirstLine::Cut && Value.size() > rest.size() && Value.startsWith(rest)) {
    DoPacket(rest);
    DoPacket(Value.mid(rest.size()));
    return;
  }
  try {
    const TDateTime dateTime = TimeStamp.AsDateTime();
    OpenNamed(dateTime);
    FBatching = true;
    // Kept in memory, in order, until a file takes them.
    if (!Value.isEmpty()) {
      if (TimeStamp.Enabled) FRawOut += EncodeAnsi(TimeStamp.AsString(dateTime));
      FRawOut += Value;
    }
    ++FFileRecords;
    // The raw file keeps the exchange as it came; the records only what the instrument measured.
    FLines.clear();
    if (FFirstLine == TFirstLine::Cut)
      FFirstLine = TFirstLine::Whole; // the rest of a line begun before the recording joined
    else
      FAnswers.Take(dynamic_cast<const TksInstrument *>(Instrument()), Value, FLines);
    for (const QByteArray &line : FLines)
      AddRecord(line, dateTime);
  } catch (...) {
    ++FFileRecords;
  }
  try {
    TksInstrumentPacket::DoPacket(Value);
  } catch (...) {
  }
}

void TksRecordingPacket::PacketsDone() {
  FBatching = false;
  Flush();
}

void TksRecordingPacket::Flush() {
  FlushRaw();
  if (FFile && FDirtyFrom != INT_MAX) {
    try {
      WriteRows();
    } catch (const Exception &e) {
      Failed(e.Message());
    }
  }
}

void TksRecordingPacket::FlushRaw() {
  if (FRawOut.isEmpty() && FPending.isEmpty()) return;
  FPending += FRawOut;
  FRawOut.clear();
  if (!FFileRaw) return;
  try {
    FFileRaw->Write(FPending);
  } catch (const Exception &e) {
    // A part written before the disk filled is taken back, so the bytes go out once.
    try {
      FFileRaw->SetSize(FRawEnd);
      FFileRaw->Seek(FRawEnd, soFromBeginning);
    } catch (...) {
    }
    Failed(e.Message());
    return;
  }
  FRawEnd += FPending.size();
  FPending.clear();
  Succeeded();
}

void TksRecordingPacket::Failed(const QString &Message) {
  ++FWriteFailures;
  FLastError = Message;
  // One report per error state: a full disk fails every delivery, the raw and the data file
  // in turn, until a write gets everything out again.
  if (FInError) return;
  FInError = true;
  SystemEvents()->Execute(this, QStringLiteral("Recording"), Message);
  if (OnError) {
    OnError(this, Message);
    return;
  }
  // Modeless: the recording goes on while the user reads it; one box at a time.
  if (FErrorBox && FErrorBox->Showing()) return;
  FErrorBox = Dialogs().ShowWaitBox(QStringLiteral("Recording: ") + Message, mtError, Btn(mbOK));
}

void TksRecordingPacket::Succeeded() {
  const bool rowsOut = !FFile || FFile->FileName().isEmpty() || FRowsOnDisk >= FFile->DataCount();
  if (FPending.isEmpty() && rowsOut) {
    FLastError.clear();
    FInError = false;
  }
}
