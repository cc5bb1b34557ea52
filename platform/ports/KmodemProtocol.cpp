#include "KmodemProtocol.h"
#include "AsciiControls.h"
#include <algorithm>
#include <climits>

namespace {
using namespace Ascii;

QString Printable(const QByteArray &Line) {
  QString s;
  for (const char c : Line)
    s += uchar(c) < 32 || uchar(c) == 127 ? QStringLiteral("#%1").arg(int(uchar(c))) : QString(QChar(uchar(c)));
  return s;
}
} // namespace

TKmodemProtocol::TKmodemProtocol(TOwnProtocolSink &Sink, TOwnProtocolSettings Settings)
    : TOwnProtocol(Sink, std::move(Settings)) {
  TDataPacket ctrl;
  ctrl.Size = 1;
  ctrl.TimeoutMs = uint64_t(std::max(1, FSettings.TimeOut)) * 1000; // the item time-out
  ctrl.OnTimeout = [this] { CtrlTimeout(); };
  ctrl.OnPacket = [this](const QByteArray &d) { CtrlReceived(d); };
  FCtrl = FPackets.Add(std::move(ctrl));
  TDataPacket file;
  file.End = "\r\n";
  file.IncludeEnd = false;
  file.TimeoutMs = Ticks(91);
  file.OnTimeout = [this] {
    SetStatus(QStringLiteral("File Time Out"));
    DataReject();
  };
  file.OnPacket = [this](const QByteArray &d) { FileReceived(d); };
  FFile = FPackets.Add(std::move(file));
  TDataPacket data;
  data.Size = 131;
  data.TimeoutMs = Ticks(91);
  data.OnTimeout = [this] { DataTimeout(); };
  data.OnPacket = [this](const QByteArray &d) { DataReceived(d); };
  FData = FPackets.Add(std::move(data));
}

QByteArray TKmodemProtocol::CommandVariant(const QByteArray &Command, int Tries) {
  QByteArray c = Command;
  if (c.compare("#027", Qt::CaseInsensitive) == 0 && (Tries % 4 == 2 || Tries % 4 == 3)) c = "#026";
  if (Tries % 2 == 1) c += CR;
  return c;
}

void TKmodemProtocol::Answer(char Byte) {
  Wait(Ticks(3));
  Send(QByteArrayView(&Byte, 1));
}

uint64_t TKmodemProtocol::ItemLimitMs() const {
  if (FSettings.FileLength <= 0) return 0;
  const uint64_t baud = uint64_t(FSettings.BaudRate > 0 ? FSettings.BaudRate : 1200);
  const uint64_t wire = uint64_t(FSettings.FileLength) * 131 / 128 + 1024; // blocks and file lines
  return 60000 + 3 * wire * 10 * 1000 / baud;
}

void TKmodemProtocol::Idle() {
  const uint64_t limit = ItemLimitMs();
  if (!limit || Now() - FStartMs <= limit) return;
  SetStatus(QStringLiteral("The download took more than %1 s, three times what %2 bytes need at %3 baud")
                .arg(limit / 1000)
                .arg(FSettings.FileLength)
                .arg(FSettings.BaudRate > 0 ? FSettings.BaudRate : 1200));
  AbortTransfer(prTimeOut);
}

void TKmodemProtocol::StartTransfer() {
  if (!FStartMs) FStartMs = Now();
  State = TKModem_State::ksInitialising;
  BlockCount = 0;
  FTimeOutCount = 0;
  QString status = QStringLiteral("Initiating Download: ") + TrimmedName(FSettings.Name);
  if (CommandTries >= 2) status += QStringLiteral(" (%1)").arg(CommandTries + 1);
  SetStatus(status);
  Enable(FCtrl);
  if (!FSettings.Command.isEmpty()) {
    const QByteArray command = CommandVariant(FSettings.Command, CommandTries);
    FlushInOutBuffer();
    Send(QByteArray(1, CAN));
    SendCommandText(command);
    ++CommandTries;
  }
  Wait(200);
  Enable(FCtrl, Ticks(91));
}

// Bytes that are not the protocol keep the control byte's time-out running: an instrument that
// keeps talking (a reading every second) must not hold the item open.
void TKmodemProtocol::Listen() {
  const bool running = FPackets[FCtrl].Deadline > Now();
  const uint64_t deadline = FPackets[FCtrl].Deadline;
  Enable(FCtrl);
  if (running) FPackets[FCtrl].Deadline = deadline;
}

void TKmodemProtocol::CtrlTimeout() {
  if (BlockErrors >= 5) {
    SetStatus(QStringLiteral("More than 5 packet errors"));
    AbortTransfer(prBadData);
  } else if (CommandTries > 5) {
    SetStatus(QStringLiteral("More than 5 attempts to download"));
    AbortTransfer(prBadData);
  } else if (State != TKModem_State::ksInitialising) {
    // silence after the transfer began: a logger that stops for longer than the item time-out
    // ends the item instead of waiting for a Cancel nobody gives in an unattended run
    SetStatus(BytesReceived > FProtocolBytes
                  ? QStringLiteral("No Kmodem data for %1 s while the instrument sent other data").arg(FSettings.TimeOut)
                  : QStringLiteral("Control Time Out"));
    AbortTransfer(prTimeOut);
  } else {
    StartTransfer();
  }
}

void TKmodemProtocol::CtrlReceived(const QByteArray &Data) {
  BytesReceived += Data.size();
  if (!TickStart) TickStart = Now();
  const char c = Data.isEmpty() ? 0 : Data[0];
  if (State == TKModem_State::ksReject && c != SOH) {
    Listen();
    return;
  }
  if (c == SOH || c == ETX || c == EOT || c == ENQ) FProtocolBytes = BytesReceived;
  switch (c) {
  case SOH:
    State = TKModem_State::ksData;
    Enable(FData);
    SetStatus(QStringLiteral("Block: %1.%2: Receiving").arg(FileNo).arg(PacketNo));
    break;
  case ETX:
    State = TKModem_State::ksEndOfText;
    SetStatus(QStringLiteral("Total Files Sent : %1").arg(FileNo));
    if (FileIsOpen()) {
      // the transfer ended inside a file: what came stays ".part"
      SetStatus(QStringLiteral("Transfer ended before the end of file %1").arg(FileNo));
      Fail(QStringLiteral("Download Error: incomplete file %1").arg(FileNo));
      CloseDownloadFile(prBadData);
    }
    FinishTransfer();
    break;
  case EOT:
    State = TKModem_State::ksEndOfTransmission;
    Enable(FCtrl);
    Answer(ACK);
    SetStatus(QStringLiteral("Total Blocks Sent : %1").arg(BlockNo));
    if (FileIsOpen() && (FGaveUp || FRejected)) {
      // a block this receiver refused never came again: the file has a hole
      SetStatus(QStringLiteral("File %1 ended without a block that was refused").arg(FileNo));
      Fail(QStringLiteral("Download Error: file %1 ended without a block that was refused").arg(FileNo));
      CloseDownloadFile(prBadData);
    }
    if (FileIsOpen() && FLimit >= 0 && FWritten < FLimit) {
      SetStatus(QStringLiteral("File %1 ended short").arg(FileNo));
      Fail(QStringLiteral("Download Error: the file ended after %1 of the %2 bytes the instrument's file list gave")
               .arg(FWritten)
               .arg(FLimit));
      CloseDownloadFile(prBadData);
    }
    BlockErrors = BlockNo = PacketNo = 0;
    FLastBlock = -1;
    FGaveUp = FRejected = FFileLine = false;
    CloseDownloadFile(0);
    break;
  case ENQ:
    State = TKModem_State::ksFile;
    Enable(FFile);
    Answer(ACK);
    SetStatus(QStringLiteral("Transferring Files From Instrument"));
    FPackets[FCtrl].TimeoutMs = uint64_t(std::max(1, FSettings.TimeOut)) * 1000;
    break;
  case ACK:
  case LF:
  case CR:
  case NAK:
    Listen();
    break;
  default:
    Listen();
    if (BlockNo > 0 && FileIsOpen()) {
      SetStatus(QStringLiteral("BAD DATA"));
      Fail(QStringLiteral("Download Error: BAD DATA in file %1").arg(FileNo));
      CloseDownloadFile(prBadData);
    }
    break;
  }
}

void TKmodemProtocol::FileReceived(const QByteArray &Line) {
  FTimeOutCount = 0;
  BytesReceived += Line.size() + 2;
  FProtocolBytes = BytesReceived;
  qsizetype a = 0, b = Line.size();
  while (a < b && !(Line[a] >= '0' && Line[a] <= '9'))
    ++a;
  while (b > a && !(Line[b - 1] >= '0' && Line[b - 1] <= '9'))
    --b;
  bool ok = false;
  const int no = a < b ? Line.mid(a, b - a).toInt(&ok) : 0;
  FileNo = ok && no >= 0 ? no : (FFileKnown && FileNo < INT_MAX ? FileNo + 1 : 0);
  FFileKnown = true;
  SetStatus(QStringLiteral("Transferring File Number: ") + Printable(Line));
  if (FileIsOpen()) {
    // the open file's EOT never came: it is not complete
    Fail(QStringLiteral("Download Error: file %1 ended without its end of file").arg(FPrevFileNo));
    CloseDownloadFile(prBadData);
  }
  FPrevFileNo = FileNo;
  FLastBlock = -1;
  BlockNo = BlockErrors = 0;
  FGaveUp = FRejected = false;
  FFileLine = true;
  // the list's size is the size of the file the item names: its first
  FLimit = ++FFilesOpened == 1 && FSettings.ListedSize > 0 ? FSettings.ListedSize : -1;
  FWritten = 0;
  OpenDownloadFile(FileNo);
  Answer(ACK);
  Wait(Ticks(3));
  FlushInOutBuffer();
  Answer(NAK);
  Enable(FCtrl);
}

void TKmodemProtocol::DataReceived(const QByteArray &Block) {
  FTimeOutCount = 0;
  BytesReceived += Block.size();
  FProtocolBytes = BytesReceived;
  PacketNo = uchar(Block[0]);
  uint8_t sum = 0;
  for (int i = 2; i < 130; ++i)
    sum = uint8_t(sum + uchar(Block[i]));
  // the number decides whether a block is a repeat, so it must agree with its complement
  const bool numbered = uchar(Block[0]) + uchar(Block[1]) == 255;
  if (sum != uchar(Block[130]) || !numbered) {
    SetStatus(numbered ? QStringLiteral("BAD CHECKSUM") : QStringLiteral("BAD BLOCK NUMBER"));
    ++BlockErrors;
    ++TotalErrors;
    DataReject();
    return;
  }
  if (!FFileLine) {
    // the file line was lost: these blocks belong to no file, so the item cannot succeed
    if (FFailedCode == 0) {
      SetStatus(QStringLiteral("Block %1 came with no file open").arg(PacketNo));
      Fail(QStringLiteral("Download Error: blocks came with no file open (the file number line was lost)"));
      FFailedCode = prBadData;
    }
  }
  // blocks count up by one from 0 or 1: a good block that skips a number means one was lost (a
  // logger that went on after our NAK), and the file cannot be whole
  const bool first = FLastBlock < 0;
  if (PacketNo != FLastBlock && (first ? PacketNo > 1 : PacketNo != ((FLastBlock + 1) & 0xFF)) && FileIsOpen()) {
    const int expected = first ? 1 : (FLastBlock + 1) & 0xFF;
    SetStatus(QStringLiteral("Block %1 came where block %2 was due").arg(PacketNo).arg(expected));
    Fail(QStringLiteral("Download Error: file %1 is missing block %2").arg(FileNo).arg(expected));
    CloseDownloadFile(prBadData);
  }
  FRejected = false;
  if (PacketNo == FLastBlock) {
    // the logger missed our ACK and sent the block again: it is in the file already
    SetStatus(QStringLiteral("Block: %1.%2: Repeated").arg(FileNo).arg(PacketNo));
  } else {
    FLastBlock = PacketNo;
    ++BlockCount;
    ++BlockNo;
    BytesTransferred += 131;
    if (FileIsOpen()) WriteData(QByteArrayView(Block).sliced(2, 128));
    SetStatus(QStringLiteral("Block: %1.%2: Received").arg(FileNo).arg(PacketNo));
  }
  Wait(Ticks(3));
  Purge();
  Answer(ACK);
  Enable(FCtrl);
}

// The block's data, up to the listed size where there is one: past it only padding may come (SUB,
// or NUL), anything else means the file is not the one listed, and it fails rather than be cut.
bool TKmodemProtocol::WriteData(QByteArrayView Data) {
  qsizetype n = Data.size();
  if (FLimit >= 0) {
    n = qsizetype(std::clamp<int64_t>(FLimit - FWritten, 0, n));
    for (const char c : Data.sliced(n))
      if (c != SUB && c != '\0') {
        Fail(QStringLiteral("Download Error: file %1 holds more than the %2 bytes the instrument's file list gave")
                 .arg(FileNo)
                 .arg(FLimit));
        CloseDownloadFile(prBadData);
        return false;
      }
  }
  if (n > 0 && !WriteFile(Data.first(n))) {
    Fail(QStringLiteral("Download Error: unable to write file %1").arg(FileNo));
    CloseDownloadFile(prBadData);
    return false;
  }
  FWritten += n;
  return true;
}

void TKmodemProtocol::DataTimeout() {
  SetStatus(QStringLiteral("Data Time Out"));
  DataReject();
  State = TKModem_State::ksReject;
}

void TKmodemProtocol::DataReject() {
  if (++FTimeOutCount > 4) ++BlockErrors;
  FRejected = true;
  if (BlockErrors >= 5) FGaveUp = true;
  Answer(BlockErrors < 5 ? NAK : CAN);
  Wait(Ticks(3));
  Enable(FCtrl);
}
