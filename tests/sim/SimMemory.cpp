/*
 * Simulates an instrument's file memory for tests. Install adds the list, change-folder, delete,
 * clear and download commands to the instrument's profile, and hooks handlers that reach the
 * memory only through a weak pointer, so once the memory is freed they do nothing. All files sit
 * in one flat list tagged by folder, and listing, numbering and downloading each filter that list
 * by the current folder Cwd. A download builds a TSimProtocol from Setup and routes raw input to
 * it until it finishes or is cancelled. For the QHTJWC kind, a cancel installs ServeRequests,
 * which reads the change-folder and download lines itself before passing bytes on to the protocol.
 */
#include "SimMemory.h"
#include "DateUtils.h"

using namespace Qt::StringLiterals;

namespace {
// Pads to at least two digits, so 5 gives "05"; a wider value such as 123 is kept whole, not cut.
QString TwoDigits(int v) { return QString::number(v).rightJustified(2, u'0'); }

// The milliseconds are decoded but dropped, and the year is not padded; used by the Bytes and
// Slash listings.
QString DmyText(TDateTime T) {
  int y, m, d, h, n, s, z;
  DecodeDateTime(T, y, m, d, h, n, s, z);
  return TwoDigits(d) + u'/' + TwoDigits(m) + u'/' + QString::number(y) + u' ' + TwoDigits(h) + u':' + TwoDigits(n) +
         u':' + TwoDigits(s);
}

// The tab between date and time makes them two separate tab-separated fields of a CorvaSlash line.
QString YmdFields(TDateTime T) {
  int y, m, d, h, n, s, z;
  DecodeDateTime(T, y, m, d, h, n, s, z);
  return QString::number(y) + u'/' + TwoDigits(m) + u'/' + TwoDigits(d) + u'\t' + TwoDigits(h) + u':' + TwoDigits(n) +
         u':' + TwoDigits(s);
}

// Turns forward slashes into backslashes and strips every leading and trailing backslash, so
// "/A/B/" and "\A\B" both give "A\B", and a path of only slashes gives the empty root.
QString Clean(const QString &Folder) {
  QString f = Folder;
  f.replace(u'/', u'\\');
  while (f.startsWith(u'\\'))
    f.remove(0, 1);
  while (f.endsWith(u'\\'))
    f.chop(1);
  return f;
}
} // namespace

TSimMemory::TSimMemory(TSimInstrument &Sim, TSimListForm AForm, TSimProtocolKind AKind)
    : Form(AForm), Kind(AKind), FSim(Sim) {}

std::shared_ptr<TSimMemory> TSimMemory::Install(TSimInstrument &Sim, TSimListForm Form, TSimProtocolKind Kind) {
  auto m = std::make_shared<TSimMemory>(Sim, Form, Kind);
  TSimProfile &p = Sim.MutableProfile();
  // A new code gets a fresh entry; an existing one keeps its code and other fields but takes this
  // name and action, so the instrument dispatches it to the handlers set below.
  const auto command = [&](const QString &Code, const QString &Name) {
    TSimCommand *c = p.FindCommand(Code);
    if (!c) {
      p.Commands << TSimCommand{Code, Name, Name, {}, false, false, {}, {}};
    } else {
      c->Name = Name;
      c->Action = Name;
    }
  };
  command(u"#060"_s, u"List"_s);
  command(u"#061"_s, u"ChDir"_s);
  command(u"#062"_s, u"Delete"_s);
  command(u"#040"_s, u"Clear"_s);
  command(u"#027"_s, u"Download"_s);
  // Only a weak pointer is captured, so the instrument's handlers do not keep the memory alive;
  // after it is freed each handler returns without any reply.
  std::weak_ptr<TSimMemory> w = m;
  Sim.SetHandler(u"List"_s, [w](TSimInstrument &S, const TSimCommand &, const QString &) {
    if (auto m = w.lock()) m->List(S);
  });
  Sim.SetHandler(u"ChDir"_s, [w](TSimInstrument &S, const TSimCommand &, const QString &Args) {
    auto m = w.lock();
    if (!m) return;
    // ChDirs records the raw argument while Cwd holds the cleaned form; any folder name is
    // accepted, even one holding no files.
    m->ChDirs << Args;
    m->Cwd = Clean(Args);
    S.SendReply(QByteArray());
  });
  Sim.SetHandler(u"Delete"_s, [w](TSimInstrument &S, const TSimCommand &, const QString &Args) {
    auto m = w.lock();
    if (!m) return;
    // Matches folder and name case-insensitively within Cwd only; the first match is removed and
    // the loop returns at once, so the index shift from removeAt is harmless.
    for (qsizetype i = 0; i < m->Files.size(); ++i)
      if (m->Files[i].Folder.compare(m->Cwd, Qt::CaseInsensitive) == 0 &&
          m->Files[i].Name.compare(Args, Qt::CaseInsensitive) == 0) {
        m->Deleted << Args;
        m->Files.removeAt(i);
        S.SendReply(QByteArray());
        return;
      }
    S.SendRefusal();
  });
  Sim.SetHandler(u"Clear"_s, [w](TSimInstrument &S, const TSimCommand &, const QString &) {
    auto m = w.lock();
    if (!m) return;
    // Empties every folder, not just Cwd; EmptyFolders is left as it is.
    ++m->Clears;
    m->Files.clear();
    S.SendReply(QByteArray());
  });
  Sim.SetHandler(u"Download"_s, [w](TSimInstrument &S, const TSimCommand &, const QString &Args) {
    if (auto m = w.lock()) m->Download(S, Args);
  });
  // a run logs the next queued profile
  Sim.SetHandler(u"Run"_s, [w, run = Sim.Handler(u"Run"_s)](TSimInstrument &S, const TSimCommand &C, const QString &A) {
    // The whole first queued cast is appended and removed from the queue, so each Run uses up one
    // entry; the Run handler that existed before Install is still called afterwards.
    if (auto m = w.lock(); m && !m->Casts.isEmpty()) m->Files << m->Casts.takeFirst();
    if (run) run(S, C, A);
  });
  // the level recorders leave the prompt on CAN and wait for the wake-up of a QHTJWC download
  Sim.OnCancel = [w, &Sim] {
    // Only the QHTJWC kind reacts to the cancel here; for other kinds this hook does nothing.
    if (auto m = w.lock(); m && m->Kind == TSimProtocolKind::Qhtjwc) ServeRequests(w, Sim);
  };
  return m;
}

// Counts files of the same folder in list order up to this one, by address, so File must be an
// element of Files itself: a copy gives 0. With A in the root, B in "X" and C in the root, C is
// number 2.
int TSimMemory::Number(const TSimMemoryFile &File) const {
  int n = 0;
  for (const TSimMemoryFile &f : Files)
    if (f.Folder.compare(File.Folder, Qt::CaseInsensitive) == 0) {
      ++n;
      if (&f == &File) return n;
    }
  return 0;
}

QList<TSimDownloadFile> TSimMemory::Numbered() const {
  QList<TSimDownloadFile> files;
  for (const TSimMemoryFile &f : Files)
    if (f.Folder.compare(Cwd, Qt::CaseInsensitive) == 0) files << TSimDownloadFile{Number(f), f.Data, f.Name.toLatin1()};
  return files;
}

// Download is the download's count from 1. When it is in FailDownloads, a dropped block is forced
// on the first file at position 1 for Binary or 2 otherwise, overriding the common fault location.
TSimProtocolSetup TSimMemory::Setup(const QByteArray &Command, QList<TSimDownloadFile> Served, int Download) const {
  TSimProtocolSetup setup;
  setup.Command = Command;
  setup.Files = std::move(Served);
  setup.Faults = Faults.Faults;
  setup.FaultFile = Faults.FaultFile;
  setup.FaultAt = Faults.FaultAt;
  if (FailDownloads.contains(Download)) {
    setup.Add(TSimProtocolFault::DropBlock);
    setup.FaultFile = 0;
    setup.FaultAt = Kind == TSimProtocolKind::Binary ? 1 : 2;
    // the receiver asks for a lost reply again: a recorder that stops answering fails the item
    if (Kind == TSimProtocolKind::Qhtjwc) setup.Add(TSimProtocolFault::Silent);
  }
  return setup;
}

void TSimMemory::ServeRequests(const std::weak_ptr<TSimMemory> &Self, TSimInstrument &S) {
  auto m = Self.lock();
  if (!m) return;
  // the files go by their number in the folder, asked for by the number in the name the command
  // gave; a change of folder earlier on the line ("#061;...") is not a download command
  auto p = std::make_shared<TSimProtocol>(S, m->Kind, m->Setup("#027", m->Numbered(), m->Downloads + 1));
  m->FProtocol = p;
  // The partial line and the commanded flag are shared pointers so their state lasts between calls
  // of the raw-input callback.
  auto line = std::make_shared<QByteArray>();
  auto commanded = std::make_shared<bool>(false);
  S.OnRawInput = [Self, p, line, commanded, &S](QByteArrayView Bytes) {
    auto m = Self.lock();
    if (!m) return;
    // the command lines: a change of folder first (a sync's "#061;\202401\15"), then "#027;NAME"
    const QByteArray sep = S.Profile().Separator.toLatin1();
    // Bytes are scanned only until a download line has been seen. A '#' restarts the line,
    // dropping anything before it, and CR or LF ends it. For "#061;A\B\r#027;F1\r", Cwd becomes
    // "A\B" and the protocol's files are renumbered, then "F1" is recorded and scanning stops.
    for (qsizetype i = 0; i < Bytes.size() && !*commanded; ++i) {
      const char c = Bytes[i];
      if (c == '#') line->clear();
      if (c != '\r' && c != '\n') {
        *line += c;
        continue;
      }
      // The line is split at the profile's separator; without one, the whole line is the code and
      // the arguments are empty.
      const qsizetype cut = line->indexOf(sep);
      const QString code = QString::fromLatin1(cut < 0 ? *line : line->left(cut));
      const QString args = cut < 0 ? QString() : QString::fromLatin1(line->mid(cut + sep.size())).trimmed();
      line->clear();
      if (code == u"#061"_s) {
        m->ChDirs << args;
        m->Cwd = Clean(args);
        // Numbering is per folder, so a change of folder renumbers the files the protocol can
        // serve.
        p->SetFiles(m->Numbered());
      } else if (code == u"#027"_s) {
        m->Requested << args;
        ++m->Downloads;
        *commanded = true;
      }
    }
    // Done is taken before Input so the ETX test below applies only to bytes arriving after an
    // earlier chunk had finished the transfer.
    const bool wasDone = p->Done;
    p->Input(Bytes);
    // the receiver's ETX after the end reply, or its CAN, hands the line back to the prompt
    if (p->Cancelled || (wasDone && Bytes.toByteArray().contains('\x03'))) S.OnRawInput = nullptr;
  };
}

// Splits the cleaned path at its last backslash: "A\B\F" gives folder "A\B" and name "F"; with
// none, cut is -1, so the folder is empty and the name is the whole path. Duplicate names are not
// rejected.
void TSimMemory::Add(const QString &Path, const QByteArray &Data, TDateTime Date, const QString &Description) {
  const QString p = Clean(Path);
  const qsizetype cut = p.lastIndexOf(u'\\');
  Files << TSimMemoryFile{cut < 0 ? QString() : p.left(cut), p.mid(cut + 1), Date, Data, Description};
}

int TSimMemory::ListedSize(const TSimMemoryFile &File) const {
  // For Binary the size is one less than the served payload, so a 101-byte payload is listed as
  // 100; other kinds list the raw data size.
  return Kind == TSimProtocolKind::Binary ? int(Served(File).size()) - 1 : int(File.Data.size());
}

QByteArray TSimMemory::Served(const TSimMemoryFile &File) const {
  switch (Kind) {
  case TSimProtocolKind::Binary:
    return SimBinaryPayload(File.Data);
  case TSimProtocolKind::Kmodem:
    return SimKmodemFile(File.Data);
  default:
    return File.Data;
  }
}

QByteArray TSimMemory::ListText() const {
  QStringList lines;
  if (Folders) lines << u"DIR:\\"_s + (Cwd.isEmpty() ? QString() : Cwd + u'\\');
  // Only CorvaSlash shows sub-folders, taken from EmptyFolders and the files' folders; only the
  // first segment below Cwd is kept. With Cwd "A", folders "A\B\C" and "A\D" give "B" and "D". The
  // folder equal to Cwd itself is skipped by the prefix test.
  if (Folders && Form == TSimListForm::CorvaSlash) {
    // the folders right below the current one
    QStringList subs, folders = EmptyFolders;
    for (const TSimMemoryFile &f : Files)
      folders << f.Folder;
    for (const QString &folder : std::as_const(folders)) {
      const QString prefix = Cwd.isEmpty() ? QString() : Cwd + u'\\';
      if (!folder.startsWith(prefix, Qt::CaseInsensitive) || folder.size() <= prefix.size()) continue;
      const QString sub = folder.mid(prefix.size()).section(u'\\', 0, 0);
      if (!subs.contains(sub)) subs << sub;
    }
    for (const QString &s : subs)
      lines << u"0\t2024/01/01\t00:00:00\t<DIR>\t"_s + s + u'\t';
  }
  // n counts only the files in Cwd, in list order, so it matches Number.
  int n = 0;
  for (const TSimMemoryFile &f : Files) {
    if (f.Folder.compare(Cwd, Qt::CaseInsensitive) != 0) continue;
    ++n;
    const QString size = QString::number(ListedSize(f));
    switch (Form) {
    case TSimListForm::Bytes:
      lines << f.Name + u'\t' + DmyText(f.Date) + u" ["_s + size + u" BYTES]"_s;
      break;
    case TSimListForm::Slash:
      lines << f.Name + u'\t' + f.Description + u'\t' + DmyText(f.Date) + u'\t' + size;
      break;
    case TSimListForm::CorvaSlash:
      lines << QString::number(n) + u'\t' + YmdFields(f.Date) + u'\t' + size + u'\t' + f.Name + u'\t' + f.Description;
      break;
    case TSimListForm::FileTable:
      lines << f.Name.left(6).leftJustified(6) + u" FILE_TABLE["_s + QString::number(n) + u"] = "_s + size;
      break;
    }
  }
  lines << ExtraLines;
  // Sub-folder lines do not count, so a folder holding only sub-folders still ends with "NO
  // FILES".
  if (n == 0 && ExtraLines.isEmpty()) lines << u"NO FILES"_s;
  // The text starts with a CRLF and has none at its end; characters outside Latin-1 are lost in
  // the conversion.
  return ("\r\n" + lines.join(u"\r\n"_s)).toLatin1();
}

void TSimMemory::List(TSimInstrument &S) {
  ++Lists;
  // The split is made in the whole reply, its prompt included when Terminated, so PauseAt can fall
  // inside the prompt.
  if (PauseAt >= 0) {
    const QByteArray reply = ListText() + "\r\n" + (Terminated ? S.PromptBytes() : QByteArray());
    S.Send(reply.left(PauseAt));
    S.Send(reply.mid(PauseAt), uint64_t(PauseMs));
  } else if (Terminated)
    S.SendReply(ListText());
  else
    S.Send(ListText() + "\r\n", 10);
}

void TSimMemory::Download(TSimInstrument &S, const QString &Args) {
  // The last file in Cwd with this name wins; an unknown name is refused without counting a
  // download.
  const QString name = Args.trimmed();
  const TSimMemoryFile *file = nullptr;
  for (const TSimMemoryFile &f : Files)
    if (f.Folder.compare(Cwd, Qt::CaseInsensitive) == 0 && f.Name.compare(name, Qt::CaseInsensitive) == 0) file = &f;
  if (!file) {
    S.SendRefusal();
    return;
  }
  ++Downloads;
  Requested << name;
  // The protocol is fed this start command as if it had been received; when that alone finishes
  // the transfer, no input hook is needed.
  TSimProtocolSetup setup = Setup("\x01go", {{Number(*file), file->Data}}, Downloads);
  FProtocol = std::make_shared<TSimProtocol>(S, Kind, setup);
  FProtocol->Input(setup.Command);
  if (FProtocol->Done) return;
  // the protocol takes the line until its transfer ends
  std::shared_ptr<TSimProtocol> p = FProtocol;
  S.OnRawInput = [p, &S](QByteArrayView Bytes) {
    p->Input(Bytes);
    if (p->Done || p->Cancelled) S.OnRawInput = nullptr;
  };
}

bool InstallSimProfileMemory(TSimInstrument &Sim, std::shared_ptr<TSimMemory> &Memory, QString &Error) {
  // Memory is reset first, so after any return the caller never keeps an earlier memory; a profile
  // without a protocol gets none and still succeeds.
  Memory.reset();
  const TSimProfile &p = Sim.Profile();
  if (p.Protocol.isEmpty()) return true;
  TSimProtocolKind kind;
  if (!SimProtocolKindFromName(p.Protocol, kind)) {
    Error = u"Unknown protocol \"%1\" in profile \"%2\""_s.arg(p.Protocol, p.Name);
    return false;
  }
  static const struct {
    const char16_t *Name;
    TSimListForm Form;
  } forms[] = {{u"Bytes", TSimListForm::Bytes},
               {u"Slash", TSimListForm::Slash},
               {u"CorvaSlash", TSimListForm::CorvaSlash},
               {u"FileTable", TSimListForm::FileTable}};
  for (const auto &f : forms)
    if (p.ListForm.compare(QString::fromUtf16(f.Name), Qt::CaseInsensitive) == 0) {
      Memory = TSimMemory::Install(Sim, f.Form, kind);
      Memory->Folders = p.Folders;
      return true;
    }
  Error = u"Unknown list form \"%1\" in profile \"%2\""_s.arg(p.ListForm, p.Name);
  return false;
}
