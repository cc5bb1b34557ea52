#include "KmodemProtocol.h"
#include <climits>

namespace {
constexpr char SOH = 1, ETX = 3, EOT = 4, ENQ = 5, ACK = 6, LF = 10, CR = 13, NAK = 21, CAN = 24;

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

void TKmodemProtocol::StartTransfer() {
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
    SetStatus(QStringLiteral("Control Time Out"));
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
    Enable(FCtrl);
    return;
  }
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
    BlockErrors = BlockNo = PacketNo = 0;
    FLastBlock = -1;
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
    Enable(FCtrl);
    break;
  default:
    Enable(FCtrl);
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
  FLastBlock = -1;
  BlockNo = BlockErrors = 0;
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
  PacketNo = uchar(Block[0]);
  uint8_t sum = 0;
  for (int i = 2; i < 130; ++i)
    sum = uint8_t(sum + uchar(Block[i]));
  if (sum != uchar(Block[130])) {
    SetStatus(QStringLiteral("BAD CHECKSUM"));
    ++BlockErrors;
    ++TotalErrors;
    DataReject();
    return;
  }
  if (PacketNo == FLastBlock) {
    // the logger missed our ACK and sent the block again: it is in the file already
    SetStatus(QStringLiteral("Block: %1.%2: Repeated").arg(FileNo).arg(PacketNo));
  } else {
    FLastBlock = PacketNo;
    ++BlockCount;
    ++BlockNo;
    BytesTransferred += 131;
    if (FileIsOpen() && !WriteFile(Block.mid(2, 128))) {
      Fail(QStringLiteral("Download Error: unable to write file %1").arg(FileNo));
      CloseDownloadFile(prBadData);
    }
    SetStatus(QStringLiteral("Block: %1.%2: Received").arg(FileNo).arg(PacketNo));
  }
  Wait(Ticks(3));
  Purge();
  Answer(ACK);
  Enable(FCtrl);
}

void TKmodemProtocol::DataTimeout() {
  SetStatus(QStringLiteral("Data Time Out"));
  DataReject();
  State = TKModem_State::ksReject;
}

void TKmodemProtocol::DataReject() {
  if (++FTimeOutCount > 4) ++BlockErrors;
  Answer(BlockErrors < 5 ? NAK : CAN);
  Wait(Ticks(3));
  Enable(FCtrl);
}
