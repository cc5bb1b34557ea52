/*
 * A multiplexer instrument that reads several serial sources at once, each through a packet that
 * splits its port's data by a URL, start and end strings and a length. It keeps the packets in an
 * owned list, and every packet's data goes into the one Receive. Connect turns each packet on
 * before the base connection. While connected, a source that closes is logged and reported through
 * FOnSourceClosed. The packets round-trip through XML, and port URLs are edited by an installed
 * editor or else by a reused connection wizard.
 */
#include "ksMultiplexer.h"
#include "ksWizards_internal.h"
#include "tqXML.h"

using namespace Qt::StringLiterals;

namespace {
// A function-local static, so it exists on first use. It stays empty until SetPortEditor fills it;
// from then on EditPortURL calls it instead of the wizard.
std::function<bool(QString &)> &PortEditor() {
  static std::function<bool(QString &)> editor;
  return editor;
}

// Adds one colon to the name once TrimChars has removed its colons, so "GPS" and "GPS:" give the
// same header. A name made only of colons gives an empty header.
QString HeaderOf(const QString &Name) {
  const QString name = TrimChars(Name, u":"_s);
  return name.isEmpty() ? QString() : name + u':';
}
} // namespace

// ---- TksMultiplexer ----

TksMultiplexer::TksMultiplexer(TComponent *AOwner)
    : TCustomInstrument(AOwner), FPackets(std::make_unique<TComponentStringList>(true)) {}

// Removes the port-list entries that point at this multiplexer, walking backwards so that a
// deletion never shifts an entry still to be checked.
TksMultiplexer::~TksMultiplexer() {
  FPackets.reset();
  TStringList *ports = MultiplexerPorts();
  for (int i = ports->Count() - 1; i >= 0; --i)
    if (ports->Objects(i) == this) ports->Delete(i);
}

// An index out of range, or an object that is not a packet, gives nullptr, so callers must test
// the result.
TksPortPacket *TksMultiplexer::Packet(int Index) const {
  return Index >= 0 && Index < FPackets->Count() ? dynamic_cast<TksPortPacket *>(FPackets->Objects(Index)) : nullptr;
}

int TksMultiplexer::AddPacket(const QString &Name, const QString &URL, const QString &Start, const QString &End,
                              int Length) {
  // With no list, nothing is added and -1 comes back.
  if (!FPackets) return -1;
  int index = -1;
  // A packet with the same URL, start and end (compared case-insensitively) and the same length is
  // reused instead of duplicated. The search runs from the end, so the latest match wins.
  for (int i = FPackets->Count() - 1; i >= 0 && index < 0; --i)
    if (TksPortPacket *p = Packet(i); p && p->URL().compare(URL, Qt::CaseInsensitive) == 0 &&
                                      p->StartString().compare(Start, Qt::CaseInsensitive) == 0 &&
                                      p->EndString().compare(End, Qt::CaseInsensitive) == 0 && p->Length() == Length)
      index = i;
  // A reused packet keeps its list name, but its header, settings and handlers are all set again
  // below.
  if (index < 0) index = FPackets->AddObject(Name, new TksPortPacket(nullptr));
  TksPortPacket *p = Packet(index);
  p->SetHeader(HeaderOf(Name));
  p->SetURL(URL);
  p->SetStartString(Start);
  p->SetEndString(End);
  p->SetLength(Length);
  p->OnPacket = TBufferEvent::Bind(this, [this](TObject *Sender, const QByteArray &Value) { Receive(Sender, Value); });
  p->OnClose = TNotifyEvent(this, &TksMultiplexer::SourceClosed);
  return index;
}

// A source counts as closed when its packet is off, it has no port, or its port is inactive. It is
// named by its header, else by the URL's device, and each name is listed once.
QStringList TksMultiplexer::ClosedSources() const {
  QStringList closed;
  if (!FConnected) return closed;
  for (int i = 0; i < FPackets->Count(); ++i)
    if (TksPortPacket *p = Packet(i); p && !(p->Active() && p->Port() && p->Port()->Active())) {
      const QString name = TrimChars(p->Header(), u":"_s);
      const QString source = name.isEmpty() ? ExtractCOMDevice(p->URL()) : name;
      if (!closed.contains(source)) closed << source;
    }
  return closed;
}

void TksMultiplexer::SourceClosed(TObject *Sender) {
  auto *p = dynamic_cast<TksPortPacket *>(Sender);
  // When FConnected is false, as after Disconnect, closes are not reported.
  if (!FConnected || !p) return;
  const QString why = p->Port() ? p->Port()->LastError() : QString();
  Log(u"Closed"_s, why.isEmpty() ? p->URL() : p->URL() + u": "_s + why);
  FOnSourceClosed->Execute(this);
}

// Counts as connected only with at least one packet.
bool TksMultiplexer::GetConnected() { return FPackets->Count() > 0 && FConnected; }

void TksMultiplexer::Receive(TObject *Sender, const QByteArray &Value) { TCustomInstrument::Receive(Sender, Value); }

bool TksMultiplexer::Connect() {
  // Set before the packets are turned on, so a source that closes during activation is still
  // reported by SourceClosed.
  FConnected = true;
  bool all = true;
  for (int i = 0; i < FPackets->Count(); ++i)
    if (TksPortPacket *p = Packet(i)) {
      p->SetActive(true);
      if (!p->Active() || !p->Port()) {
        all = false;
        Log(u"Connecting"_s, p->LastError().isEmpty() ? p->URL() + u" Failed"_s : p->LastError());
      }
    }
  // The base connection runs even when a packet failed. The result is true only when it and every
  // packet succeeded.
  const bool result = TCustomInstrument::Connect();
  return result && all;
}

void TksMultiplexer::Disconnect() {
  // Cleared first, so the closes that switching the packets off causes are not reported.
  FConnected = false;
  for (int i = 0; i < FPackets->Count(); ++i)
    if (TksPortPacket *p = Packet(i)) p->SetActive(false);
  TCustomInstrument::Disconnect();
}

TXMLNode TksMultiplexer::SaveToXML(const TXMLNode &Node) {
  TCustomInstrument::SaveToXML(Node);
  if (!Node) return Node;
  WriteNodeAttribute(Node, u"Type"_s, u"Multiplexer"_s);
  const TXMLNode packets = InsertChildElement(Node, u"Packets"_s);
  for (int i = 0; i < FPackets->Count(); ++i) {
    TksPortPacket *p = Packet(i);
    if (!p) continue;
    const TXMLNode n = InsertChildElement(packets, u"Packet"_s);
    const TCOMPortDetails d = ParseCOMPortText(p->URL());
    AddChildElement(n, u"Name"_s, p->Header());
    AddChildElement(n, u"Start"_s, EncodeCharCodes(p->StartString()));
    AddChildElement(n, u"End"_s, EncodeCharCodes(p->EndString()));
    AddChildInteger(n, u"Length"_s, p->Length());
    AddChildElement(n, u"Device"_s, d.Device);
    AddChildCardinal(n, u"BaudRate"_s, d.BaudRate);
    AddChildElement(n, u"Parity"_s, ParityNames.value(d.Parity));
    AddChildElement(n, u"DataBits"_s, DataBitsNames.value(d.DataBits));
    AddChildElement(n, u"StopBits"_s, StopBitsNames.value(d.StopBits));
    AddChildElement(n, u"FlowControl"_s, u"None"_s);
  }
  return Node;
}

// Defaults: device PortName(), baud 0, parity None, 8 data bits, 1 stop bit. Because each packet
// goes through AddPacket, one matching an existing packet updates it rather than adding another.
TXMLNode TksMultiplexer::LoadFromXML(const TXMLNode &Node) {
  TCustomInstrument::LoadFromXML(Node);
  if (!Node) return Node;
  for (const TXMLNode &n : SelectNodes(Node, u"./Packets/Packet"_s)) {
    const QString name = ReadNodeAttribute(n, u"Name"_s, QString());
    const QString start = DecodeCharCodes(ReadNodeAttribute(n, u"Start"_s, QString()));
    const QString end = DecodeCharCodes(ReadNodeAttribute(n, u"End"_s, QString()));
    const int length = ReadNodeAttributeInteger(n, u"Length"_s, 0);
    const QString device = ReadNodeAttribute(n, u"Device"_s, PortName());
    const int baud = ReadNodeAttributeInteger(n, u"BaudRate"_s, 0);
    const QString parity = ReadNodeAttribute(n, u"Parity"_s, u"None"_s);
    const QString dataBits = ReadNodeAttribute(n, u"DataBits"_s, u"8"_s);
    const QString stopBits = ReadNodeAttribute(n, u"StopBits"_s, u"1"_s);
    AddPacket(name, FormatCOMPortText(device, baud, parity, dataBits, stopBits), start, end, length);
  }
  return Node;
}

void TksMultiplexer::SetPortEditor(std::function<bool(QString &)> Editor) { PortEditor() = std::move(Editor); }

bool TksMultiplexer::EditPortURL(QString &URL) {
  if (PortEditor()) return PortEditor()(URL);
  // Kept across calls, since it is not deleted on close. The type panel is hidden, and Finish does
  // not connect.
  static QPointer<TwizConnection> wizard;
  if (!wizard) {
    wizard = new TwizConnection(nullptr);
    wizard->setAttribute(Qt::WA_DeleteOnClose, false);
    wizard->CreateForm();
    wizard->Instrument_Type_Panel->hide();
    wizard->ConnectOnFinish = false;
  }
  // An empty URL leaves the wizard showing the last URL it had.
  if (!URL.isEmpty()) wizard->SetURL(URL);
  // When the user cancels, URL is left unchanged and false is returned.
  if (!wizard->Execute(false, -1)) return false;
  URL = wizard->URL();
  return true;
}

bool TksMultiplexer::EditPacketURL(TksPortPacket *Packet) {
  if (!Packet) return false;
  QString url = Packet->URL();
  if (!EditPortURL(url)) return false;
  Packet->SetURL(url);
  return true;
}
