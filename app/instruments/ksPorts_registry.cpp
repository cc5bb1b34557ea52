/*
 * Keeps the process-wide port registry and the port lists in one lazily made TPortLists, reached
 * through Lists() until FreePortLists destroys it. AcquirePort maps a name through PortKey to one
 * registry line holding a shared TksCOMPort or TksTCPClient and counts each user; ReleasePort
 * uncounts and frees the component at zero. The serial port cache, the known ports and the
 * multiplexer ports feed PortList, which refills one reused list. TPortWatcher polls the system's
 * serial ports and, through RemovePort and ResetCOMPorts, disconnects users of vanished devices
 * and tells every port box to refill.
 */
#include "ksInstruments.h"
#include "ksPorts.h"
#include <QSerialPortInfo>
#include <QTimer>
#include <algorithm>

namespace {
struct TPortLists {
  TPortLists() { Registry->SetCaseSensitive(true); } // keys carry the case that matters
  std::unique_ptr<TComponentStringList> Registry = std::make_unique<TComponentStringList>(true);
  std::unique_ptr<TStringList> COMPorts;
  std::unique_ptr<TStringList> Known = std::make_unique<TStringList>();
  std::unique_ptr<TStringList> Multiplexer = std::make_unique<TStringList>();
  std::unique_ptr<TStringList> Choices = std::make_unique<TStringList>();
  // A view of registry components rebuilt by OpenPorts; it does not own them.
  std::unique_ptr<TComponentStringList> Open = std::make_unique<TComponentStringList>(false);
};

std::unique_ptr<TPortLists> &Lists() {
  static std::unique_ptr<TPortLists> lists;
  // Made on demand, so a call after FreePortLists starts again from empty lists.
  if (!lists) lists = std::make_unique<TPortLists>();
  return lists;
}

bool IsSerialKind(TPortType Kind) { return Kind >= ptRS232 && Kind <= ptModem; }

// Sort key of a port name: the text before its trailing number, and that number, so that COM2
// comes before COM10 and /dev/ttyUSB2 before /dev/ttyUSB10.
std::pair<QString, int> PortSortKey(const QString &Name) {
  // Strips trailing digits: "COM10" gives ("COM", 10) and "/dev/ttyUSB2" gives ("/DEV/TTYUSB", 2);
  // at most six digits are parsed, and a name without trailing digits gets 0.
  qsizetype i = Name.size();
  while (i > 0 && Name[i - 1].isDigit())
    --i;
  return {Name.left(i).toUpper(), Name.mid(i).left(6).toInt()};
}

void InsertSorted(TStrings *List, const QString &Name) {
  const auto key = PortSortKey(Name);
  for (int i = 0; i < List->Count(); ++i)
    if (!(PortSortKey(List->Strings(i)) < key)) {
      List->Insert(i, Name);
      return;
    }
  List->Add(Name);
}

QStringList SystemSerialPorts() {
  QStringList names;
  for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
    names << info.systemLocation();
  return names;
}
} // namespace

QString PortComponentName(const QString &Name) {
  QString r = Name;
  // Every character outside ASCII letters, digits and "_" becomes "_", so "TCP:host:5000" gives
  // "TCP_host_5000".
  for (QChar &c : r)
    if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_')) c = u'_';
  return r;
}

TComponentStringList *PortRegistry() { return Lists()->Registry.get(); }

QString PortKey(const QString &Name) {
  const QString name = Name.trimmed();
  if (name.startsWith(u'/')) return name; // a device path: its case names another device
  // COM names compare in any case: "com3" and "COM3" give the same key.
  if (name.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)) return name.toUpper();
  // Any other name with a colon is a TCP address; the host is lowered and the address reformatted
  // so spellings of one address share a key.
  if (name.contains(u':')) {
    const TTCPPortDetails d = ParseTCPAddress(name, 0);
    return FormatTCPAddress(QStringLiteral("TCP"), d.Host.toLower(), d.Port);
  }
  return name.toUpper();
}

TComponent *AcquirePort(TPortType Kind, const QString &Name, TComponent *User) {
  if (Name.isEmpty()) return nullptr;
  TComponentStringList *reg = PortRegistry();
  const QString key = PortKey(Name);
  int line = reg->IndexOf(key);
  // A missing key gets an empty line first so the component can be set by index.
  if (line < 0) line = reg->AddObject(key, nullptr);
  TComponent *previous = dynamic_cast<TComponent *>(reg->Objects(line));
  TksPortComponent *result = nullptr;
  if (IsSerialKind(Kind)) {
    // An existing component of the requested class is reused; otherwise a new one is made from the
    // name as given.
    result = dynamic_cast<TksCOMPort *>(previous);
    if (!result) {
      auto *port = new TksCOMPort(nullptr);
      port->SetDevice(Name);
      result = port;
    }
  } else if (Kind == ptTCP) {
    result = dynamic_cast<TksTCPClient *>(previous);
    if (!result) {
      auto *client = new TksTCPClient(nullptr);
      const TTCPPortDetails d = ParseTCPAddress(Name, 0);
      client->SetServer(d.Host);
      client->SetPort(d.Port);
      result = client;
    }
  }
  if (result != previous) {
    // The other kind under the same name: replaced, and its users are told it closed.
    reg->SetObjects(line, nullptr);
    if (previous) delete previous;
    // Looked up again because freeing the old component can take its registry line with it.
    line = reg->IndexOf(key);
    if (line < 0) line = reg->AddObject(key, nullptr);
    if (result) reg->SetObjects(line, result);
  }
  if (!result) return nullptr;
  // A component user is counted by reference, a null user by raising the tag directly.
  if (User)
    result->AddReference(User);
  else
    result->SetTag(result->Tag() + 1);
  result->SetName(PortComponentName(Name));
  return result;
}

void ReleasePort(TComponent *&Port, TComponent *User) {
  auto *port = dynamic_cast<TksPortComponent *>(Port);
  if (!port) return;
  if (User)
    port->RemoveReference(User);
  else
    port->SetTag(port->Tag() - 1);
  // Only registered components are freed here, and Port is cleared only when its component is
  // freed.
  if (PortRegistry()->IndexOfObject(port) >= 0 && port->Tag() <= 0) {
    Port = nullptr;
    delete port; // its registry line goes with it
  }
}

void DisconnectPortUsers(TComponent *Port) {
  // Only serial ports are handled; TCP clients and null are ignored.
  auto *port = dynamic_cast<TksCOMPort *>(Port);
  if (!port) return;
  TReferencesList *users = port->References();
  // Walks from the end so users removed during Disconnect do not shift entries not yet visited.
  for (int i = users->Count() - 1; i >= 0; --i) {
    if (i >= users->Count()) continue; // a disconnect may drop several users
    if (auto *instrument = dynamic_cast<TCustomInstrument *>(users->Items(i))) instrument->Disconnect();
  }
}

TComponentStringList *OpenPorts() {
  TComponentStringList *open = Lists()->Open.get();
  open->Clear();
  const TComponentStringList *reg = PortRegistry();
  for (int i = 0; i < reg->Count(); ++i) {
    TObject *obj = reg->Objects(i);
    if (!obj) continue;
    // TCP clients are listed whatever their state, serial ports only while open.
    if (auto *com = dynamic_cast<TksCOMPort *>(obj); com && !com->Active()) continue;
    open->AddObject(reg->Strings(i), obj);
  }
  return open;
}

void EnumerateCOMPorts(TStrings *List, bool Refresh) {
  // Announces the start and each name tested through SystemEvents; the empty pair marks the end
  // and is also sent before an exception is rethrown.
  SystemEvents()->Execute(List, QStringLiteral("Enumerating"), QStringLiteral("COM Ports"));
  try {
    if (Refresh) List->Clear();
    for (const QString &name : SystemSerialPorts()) {
      SystemEvents()->Execute(List, QStringLiteral("Testing"), name);
      if (List->IndexOf(name) >= 0) continue;
      InsertSorted(List, name);
    }
  } catch (...) {
    SystemEvents()->Execute(List, QString(), QString());
    throw;
  }
  SystemEvents()->Execute(List, QString(), QString());
}

TStringList *COMPorts(bool Refresh) {
  auto &cache = Lists()->COMPorts;
  if (!cache) {
    cache = std::make_unique<TStringList>();
    // First use and Refresh both enumerate with Refresh true, clearing the list first.
    EnumerateCOMPorts(cache.get(), true);
  } else if (Refresh) {
    EnumerateCOMPorts(cache.get(), true);
  }
  return cache.get();
}

void ResetCOMPorts() {
  // Only drops the cache; the next COMPorts call enumerates again.
  Lists()->COMPorts.reset();
  RefreshPortLists();
}

void RemovePort(const QString &Name) {
  try {
    if (TStringList *cache = Lists()->COMPorts.get()) {
      const int i = cache->IndexOf(Name);
      if (i >= 0) cache->Delete(i);
    }
    TComponentStringList *reg = PortRegistry();
    const int line = reg->IndexOf(PortKey(Name));
    if (line >= 0) {
      DisconnectPortUsers(dynamic_cast<TComponent *>(reg->Objects(line)));
      // Looked up again because disconnecting the users may already have removed the line.
      const int again = reg->IndexOf(PortKey(Name));
      if (again >= 0) reg->Delete(again);
    }
  } catch (...) {
    // Port boxes are told to refill whether or not an exception escapes.
    RefreshPortLists();
    throw;
  }
  RefreshPortLists();
}

void AddKnownPort(const QString &Name) {
  const QString name = Name.trimmed();
  // Only names StrToPortType classes as ptRS232 are remembered, and each only once.
  if (name.isEmpty() || StrToPortType(name) != ptRS232) return;
  if (Lists()->Known->IndexOf(name) < 0) Lists()->Known->Add(name);
}

TStringList *MultiplexerPorts() { return Lists()->Multiplexer.get(); }

TStringList *PortList(bool Refresh, bool WithExtras) {
  TStringList *list = Lists()->Choices.get();
  list->Clear();
  // Starts from a copy of the serial cache, enumerated again when Refresh is set.
  list->Assign(*COMPorts(Refresh));
  const TStringList *known = Lists()->Known.get();
  for (int i = 0; i < known->Count(); ++i)
    if (list->IndexOf(known->Strings(i)) < 0) InsertSorted(list, known->Strings(i));
  // The TCP entry follows the serial names, then the multiplexer ports when WithExtras is set.
  list->Add(PortTypeNames[ptTCP]);
  if (WithExtras) list->AddStrings(*MultiplexerPorts());
  return list;
}

void RefreshPortLists() { emit PortListSignals()->PortListsChanged(); }

TPortListSignals *PortListSignals() {
  // Made once and never freed here, so it outlives FreePortLists and the port boxes connected to
  // it.
  static TPortListSignals *instance = new TPortListSignals;
  return instance;
}

// Lists() makes fresh lists on a later call.
void FreePortLists() { Lists().reset(); }

// ---- TPortWatcher ----

TPortWatcher::TPortWatcher(QObject *Parent, int IntervalMs) : QObject(Parent) {
  auto *timer = new QTimer(this);
  timer->setInterval(IntervalMs);
  connect(timer, &QTimer::timeout, this, [this] { Update(SystemSerialPorts()); });
  timer->start();
  // This first call only records the ports present, so they are neither removed nor treated as
  // new.
  Update(SystemSerialPorts());
}

void TPortWatcher::Update(const QStringList &Ports) {
  if (FFirst) {
    FFirst = false;
    FPorts = Ports;
    return;
  }
  const QStringList before = FPorts;
  FPorts = Ports;
  for (const QString &gone : before)
    if (!Ports.contains(gone)) RemovePort(gone);
  for (const QString &come : Ports)
    if (!before.contains(come)) {
      ResetCOMPorts();
      break;
    }
}
