// The instrument's memory: listing its files, deleting and clearing, and the download sessions
// with their session log and per-file side logs.
#include "AsciiControls.h"
#include "Clock.h"
#include "Codec1252.h"
#include "DateUtils.h"
#include "ksDownload.h"
#include "ksFiles.h"
#include "ksInstruments.h"
#include "ksInstruments_internal.h"
#include "ksPathNames.h"
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

using namespace Qt::StringLiterals;
using namespace ksLink;

namespace {
using namespace Ascii;
const QString kEnds = u"\t\n\r \x06\x15"_s;
const QString kFieldEnds = u"\t\n\r "_s;

QString StampText(TDateTime T) { return FormatDateTime(DateMask + u' ' + TimeMask, T); }

// The next field from the front of Rest: up to the next TAB, or Width characters.
QString NextField(QString &Rest, int Width = -1) {
  QString field;
  if (Width >= 0) {
    field = Rest.left(Width);
    Rest = Rest.mid(Width);
  } else {
    const qsizetype tab = Rest.indexOf(u'\t');
    field = tab < 0 ? Rest : Rest.left(tab);
    Rest = tab < 0 ? QString() : Rest.mid(tab + 1);
  }
  Rest = TrimChars(Rest, kFieldEnds);
  return TrimChars(field, kFieldEnds).replace(u'\t', u' ');
}

int FirstInteger(const QString &Text, bool *Found = nullptr) {
  double v = 0;
  QString t = Text;
  const bool ok = ExtractNumber(v, t, u'.', QChar());
  if (Found) *Found = ok;
  if (!ok) return 0;
  // a number past what an int holds is an unknown size, never a wrapped one
  if (!(std::abs(v) < 2147483648.0)) return MissingValue;
  return int(std::trunc(v));
}

QString BaseName(const QString &FileName) {
  QString name = LastPathElement(FileName);
  if (name.endsWith(u".part"_s, Qt::CaseInsensitive)) name.chop(5);
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot > 0 ? name.left(dot) : name;
}

QString WithExt(const QString &FileName, const QString &Ext) {
  const QString name = LastPathElement(FileName);
  const qsizetype dot = name.lastIndexOf(u'.');
  return FileName.left(FileName.size() - name.size()) + (dot > 0 ? name.left(dot) : name) + Ext;
}

// The local copy of a listed file: its own name in any case, or the "<stem>_<ext>.bin" the own
// protocols give it beside another file's "<stem>.bin". A "<stem>.bin" beside a listed
// "<stem>.TXT" is no copy of it, however alike the names.
QString FindLocalCopy(const QString &FileName) {
  const QFileInfo wanted(FileName);
  const QStringList names = QDir(wanted.absolutePath()).entryList(QDir::Files);
  QStringList wants{wanted.fileName()};
  if (!wanted.suffix().isEmpty() && wanted.suffix().compare(u"bin"_s, Qt::CaseInsensitive) != 0)
    wants << wanted.completeBaseName() + u'_' + wanted.suffix() + u".bin"_s;
  for (const QString &want : std::as_const(wants))
    for (const QString &n : names)
      if (n.compare(want, Qt::CaseInsensitive) == 0) return wanted.absolutePath() + u'/' + n;
  return QString();
}

QString FileListValue(const TDownloadFile &F) {
  return F.Name + u';' + (F.Date <= 0 ? u"unknown"_s : StampText(F.Date)) + u';' +
         (F.Size < 1 ? u"unknown"_s : QString::number(F.Size)) + u';' + F.Description + u';';
}

// The name a file of the list has in a download's file list: its own, or "FILE_nnn" for an
// unnamed one.
QString SpecName(const QList<TDownloadFile> &Files, int Index) {
  const QString name = Files[Index].Name;
  if (name.compare(u"UNNAMED"_s, Qt::CaseInsensitive) == 0)
    return u"FILE_"_s + QString::asprintf("%.3d", int(Files.size()) - Index);
  if (name.isEmpty() || name.compare(u"UNTITLED"_s, Qt::CaseInsensitive) == 0)
    return u"FILE_"_s + QString::asprintf("%.3d", Index + 1);
  return name;
}

// The file list text's names, as the engine will read them.
QStringList SpecNames(const QString &Spec) {
  QStringList names;
  for (QString item : Spec.split(QRegularExpression(u"[;\\r\\n]"_s), Qt::SkipEmptyParts)) {
    item = item.section(u'|', 0, 0);
    if (const qsizetype eq = item.indexOf(u'='); eq > 0) item = item.mid(eq + 1);
    item = item.trimmed();
    if (!item.isEmpty() && item != u"*.*"_s) names << item;
  }
  return names;
}
} // namespace

QString KeepBackupFile(const QString &FileName) {
  const QFileInfo fi(FileName);
  if (FileName.isEmpty() || !fi.exists()) return QString();
  const QString stem = fi.path() + u'/' + fi.completeBaseName();
  const QString ext = fi.suffix();
  QString backup = stem + u".~"_s + ext;
  for (int n = 2; QFileInfo::exists(backup); ++n)
    backup = stem + u"(%1).~"_s.arg(n) + ext;
  return QFile::rename(FileName, backup) ? backup : QString();
}

QStringList LocalDownloadCopies(const QString &Target) {
  const QFileInfo wanted(Target);
  const QString stem = wanted.completeBaseName();
  static const QRegularExpression numbered(u"^_\\d+\\.bin$"_s, QRegularExpression::CaseInsensitiveOption);
  QStringList found;
  for (const QString &n : QDir(wanted.absolutePath()).entryList(QDir::Files)) {
    const bool same = n.compare(wanted.fileName(), Qt::CaseInsensitive) == 0 ||
                      n.compare(stem + u".bin"_s, Qt::CaseInsensitive) == 0 ||
                      (n.startsWith(stem, Qt::CaseInsensitive) && numbered.match(n.mid(stem.size())).hasMatch());
    if (same) found << wanted.absolutePath() + u'/' + n;
  }
  return found;
}

QString UnsafeInstrumentName(const QString &Name, bool AllowFolders) {
  const QString t = Name.trimmed();
  bool unsafe = t.startsWith(u'/') || t.startsWith(u'\\') || (t.size() >= 2 && t[1] == u':');
  if (AllowFolders) unsafe = t.size() >= 2 && t[1] == u':';
  const QStringList parts = t.split(QRegularExpression(u"[\\\\/]"_s), Qt::SkipEmptyParts);
  if (!AllowFolders && parts.size() > 1) unsafe = true;
  for (const QString &p : parts)
    if (p.trimmed() == u"."_s || p.trimmed() == u".."_s || MakeSafeFileName(p) != p.trimmed()) unsafe = true;
  if (!unsafe) return QString();
  return u"Refused the file name \"%1\" from the instrument: a downloaded file must stay inside the "
         u"download folder"_s.arg(Name);
}

// The side log of a downloaded file: its name with ".log", unless that is a name of the instrument's
// (the file itself, a file listed, asked for or sent in this session, or a file here that is no side
// log of ours): then the whole name with ".log" added, numbered if that is taken too.
QString TksInstrument::SideLogName(const QString &FileName) const {
  const QString name = LastPathElement(FileName);
  const QString folder = FileName.left(FileName.size() - name.size());
  const auto free = [&](const QString &Candidate) {
    const QString n = LastPathElement(Candidate);
    if (n.compare(name, Qt::CaseInsensitive) == 0 || FSessionNames.contains(n.toUpper())) return false;
    return !QFileInfo::exists(Candidate) || IsDownloadSideLog(Candidate);
  };
  QString side = WithExt(FileName, u".log"_s);
  if (free(side)) return side;
  side = FileName + u".log"_s;
  for (int n = 2; !free(side); ++n)
    side = folder + name + u"_%1.log"_s.arg(n);
  return side;
}

TDownloadFile TksInstrument::GetFile(int Index) const {
  return Index >= 0 && Index < FFiles.size() ? FFiles[Index] : TDownloadFile();
}

int TksInstrument::FileList(int fTimeOut, int fInterval, const QString &sFolder, bool bBackwards) {
  (void)fTimeOut; // each reply line has its own time-out
  FFiles.clear();
  FNamed.clear();
  FFilesTotal = 0;
  FFileFolder.clear();
  FListOutcome = loNotListed;
  const TksCommand &list = LoggerCommands.List;
  if (list.Command.isEmpty()) return -1;
  FListOutcome = loCut;
  FListUnanswered = FListProven = false;
  const std::shared_ptr<bool> alive = FAlive;
  const QString echo = list.Command.trimmed();
  QString collected, folder;
  bool noFiles = false;
  // tries the instrument said nothing at all to, and tries answered with no line of a list
  int unheard = 0, bare = 0;
  for (int attempt = 0; attempt < 5; ++attempt) {
    collected.clear();
    noFiles = false;
    // each command goes once the last one's answer came: a late prompt is never the list's
    AwaitOwedAnswer();
    Flush();
    FReceived.clear();
    if (!*alive) throw EAbort();
    if (InstrumentSeries().contains(u"PXF"_s, Qt::CaseInsensitive)) bBackwards = false;
    folder.clear();
    if (LoggerCommands.Directories && !LoggerCommands.ChDir.isEmpty()) {
      folder = TrimChars(sFolder, u"\\/"_s);
      SendCommand(u"\r\n"_s);
      SendCommand(LoggerCommands.ChDir + CommandSeparator + u'\\' + folder);
      folder = TrimChars(u"\\"_s + folder, u"\\"_s);
      folder = folder.isEmpty() ? u"\\"_s : u"\\"_s + folder + u'\\';
      if (!*alive) throw EAbort();
    }
    AwaitOwedAnswer();
    if (!*alive) throw EAbort();
    // the reply is collected from the moment the command goes out
    FReceived.clear();
    FPortStates |= PortStateBit(psWaitFor);
    // its answer's length is the memory's, never the instrument's answer time
    FNextLineLong = true;
    SendCommand(list.Command);
    FNextLineLong = false;
    // The prompt ends the list only after a line of it: a prompt before the first line belongs
    // to another exchange (a late answer, a prompt said again while idle).
    bool complete = false, entries = false;
    // an instrument that says its prompt again and again while idle never falls silent: prompts
    // alone are silence to the list
    uint32_t said = GetTickCount();
    // a prompt between the lines of a list that comes slowly (said on a timer) waits as long as
    // its lines do before it ends the list
    int settle = FPromptsUnasked ? int(2000.0 * fInterval) : 100;
    for (;;) {
      QString piece;
      TListPiece got = ReadListPiece(u"File List: "_s + folder, collected, piece, 2.0 * fInterval, entries, settle);
      if (!*alive) throw EAbort();
      if (got == lpLine && !TrimChars(piece, kEnds + CommandPrompt).isEmpty()) {
        if (entries) settle = std::clamp(int(2 * TicksSince(said)), settle, int(1000.0 * fInterval));
        said = GetTickCount();
      } else if (got == lpLine && TicksSince(said) > 2000.0 * fInterval) {
        got = lpSilence;
      }
      if (got != lpLine) {
        // a prompt at the end comes without a line end
        collected += piece;
        complete = got == lpEnd;
        break;
      }
      FPortStates |= PortStateBit(psWaitFor);
      if (const qsizetype none = piece.indexOf(u"NO FILES"_s, 0, Qt::CaseInsensitive); none >= 0) {
        noFiles = true;
        // a piece may hold the folder lines that came before it
        collected += piece.left(piece.lastIndexOf(u'\n', none) + 1);
        complete = piece.contains(u'>') || piece.contains(u"FILE99"_s, Qt::CaseInsensitive);
        break;
      }
      if (!piece.trimmed().isEmpty()) {
        collected += piece;
        entries = entries || HoldsListEntry(piece);
      }
    }
    FPortStates &= ~PortStateBit(psWaitFor);
    if (!echo.isEmpty() && collected.contains(echo, Qt::CaseInsensitive))
      FEchoSeen = true;
    else if (entries)
      FNoEcho = true; // a list without its command's echo
    // an instrument with no wake-up says whether it echoes only when it answers
    const bool noEcho = KnownNotToEcho() || (Interrupt.Command.isEmpty() && !FEchoSeen);
    // where the instrument has a prompt of its own, only that prompt after the last line ends
    // the list: a ">" inside a line of a list cut short is no end. A reply with no line of a list
    // is an empty memory only once it fell silent on the prompt after the command's own reply
    // began (its echo; an instrument known not to echo has only its prompt).
    bool ended = collected.contains(u'>');
    if (ListEndsOnPrompt())
      ended = entries ? complete || ListEnded(collected)
                      : (noEcho || collected.contains(echo, Qt::CaseInsensitive)) && ListEnded(collected);
    // a refusal is a line of its own: a file named "ERRORS.BIN" or described "pump error" is none
    bool refusedHere = collected.contains(QChar(NAK));
    for (const QString &l : collected.split(u'\n'))
      refusedHere = refusedHere || TrimChars(l, kEnds + CommandPrompt).compare(u"ERROR"_s, Qt::CaseInsensitive) == 0;
    if (complete || ended || collected.contains(u"FILE99"_s, Qt::CaseInsensitive)) {
      // a refusal at the prompt is no empty memory
      if (!refusedHere) FListOutcome = loWhole;
      // a reply with no line of a list and not the instrument's word (its echo, prompts, a prompt
      // said on a timer before a list that comes late) is asked again once
      if (FListOutcome == loWhole && !entries && !noFiles && ++bare < 2 && attempt + 1 < 5) {
        FListOutcome = loCut;
        continue;
      }
      // a refusal among the lines of a list (a late answer of another command, or a list cut by
      // an error) leaves the list in doubt: it is read again
      if (refusedHere && entries && attempt + 1 < 5) continue;
      break;
    }
    // what a silent instrument owes this list is forgiven: the next try never waits for it, and
    // one that said nothing to two tries is not asked three more times
    if (TrimChars(collected, kEnds).isEmpty()) {
      FAnswerOwed = false;
      if (++unheard >= 2) break;
    }
  }
  const int count = ParseFileList(collected, bBackwards, folder);
  if (FListOutcome == loWhole) {
    // the instrument's own word: files, folders or slots named, or its no-files word; a line of
    // no form a list is read in may be a file all the same
    QStringList unread;
    for (const QString &l : std::as_const(FUnreadLines)) {
      QString t = TrimChars(l, kEnds + CommandPrompt);
      // an addressed instrument's echo begins with its address ("05:")
      if (FRS485Address > 0 && t.size() > 3 && t[2] == u':' && t[0].isDigit() && t[1].isDigit()) t = t.mid(3);
      const bool echoed = !echo.isEmpty() && t.startsWith(echo, Qt::CaseInsensitive);
      const bool woken = !Interrupt.Command.isEmpty() && TrimChars(t, Interrupt.Command + u" "_s).isEmpty();
      const bool moved = !LoggerCommands.ChDir.isEmpty() && t.startsWith(LoggerCommands.ChDir, Qt::CaseInsensitive);
      if (!echoed && !woken && !moved && !t.contains(u"NO FILES"_s, Qt::CaseInsensitive) &&
          !t.contains(u"FILE99"_s, Qt::CaseInsensitive))
        unread << t;
    }
    bool named = noFiles || !FNamed.isEmpty();
    for (const TDownloadFile &f : std::as_const(FFiles))
      named = named || f.Directory;
    FListProven = named;
    const QString where = folder.isEmpty() ? QString() : u" for the folder "_s + folder;
    if (!unread.isEmpty()) {
      FListOutcome = loUnread;
      QString text = unread.mid(0, 5).join(u"\", \""_s);
      if (text.size() > 300) text = text.left(300) + u"..."_s;
      FError = u"the instrument's answer to the file list command \"%1\"%2 holds lines that are no file of a list: "
               u"\"%3\""_s.arg(echo, where, text);
    } else if (!named) {
      FListOutcome = loUnread;
      FError = u"the instrument answered the file list command \"%1\"%2 with %3, not its word for an empty memory"_s
                   .arg(echo, where, TrimChars(collected, kEnds).isEmpty() ? u"nothing"_s : u"nothing but its prompt"_s);
    }
    if (FListOutcome == loUnread) Log(u"Unread"_s, FError);
  }
  if (count < 1 && !noFiles) {
    // "ERROR" or silence is no answer about the memory: it is never shown as an empty one
    bool refused = false, answered = collected.contains(u'>');
    for (const QString &l : collected.split(u'\n')) {
      const QString t = TrimChars(l, kEnds + CommandPrompt);
      refused = refused || l.contains(QChar(NAK)) || t.compare(u"ERROR"_s, Qt::CaseInsensitive) == 0;
      answered = answered || (!t.isEmpty() && t.compare(list.Command.trimmed(), Qt::CaseInsensitive) != 0);
    }
    FListUnanswered = !refused && !answered;
    if (refused || !answered) {
      FListOutcome = loFailed;
      FError = u"The instrument %1 the file list command \"%2\"%3"_s.arg(
          refused ? u"refused"_s : u"did not answer"_s, list.Command.trimmed(),
          folder.isEmpty() ? QString() : u" for the folder "_s + folder);
      Log(u"Failed"_s, FError);
    }
  }
  return count;
}

TksInstrument::TKeepList::TKeepList(TksInstrument &Instrument)
    : I(Instrument), Alive(Instrument.FAlive), Files(Instrument.FFiles), Named(Instrument.FNamed),
      Total(Instrument.FFilesTotal), Folder(Instrument.FFileFolder), Outcome(Instrument.FListOutcome),
      EveryFile(Instrument.FListEveryFile) {}

TksInstrument::TKeepList::~TKeepList() {
  if (!*Alive) return;
  I.FFiles = std::move(Files);
  I.FNamed = std::move(Named);
  I.FFilesTotal = Total;
  I.FFileFolder = std::move(Folder);
  I.FListOutcome = Outcome;
  I.FListEveryFile = EveryFile;
}

bool TksInstrument::ListEndsOnPrompt() const {
  // an ACK instrument's list has no end of its own; a prompt of line ends cannot be told from them
  if (CommandPrompt.isEmpty()) return false;
  for (const QChar c : CommandPrompt)
    if (c.unicode() < 0x20) return false;
  return true;
}

bool TksInstrument::ListEnded(const QString &Reply) const {
  if (!ListEndsOnPrompt()) return false;
  QStringView text(Reply);
  while (!text.isEmpty() && (text.back() == u' ' || text.back() == u'\t' || text.back() == u'\r' || text.back() == u'\n'))
    text.chop(1);
  // the prompt stands alone on the line after the last one
  return text.endsWith(CommandPrompt) && (text.size() == CommandPrompt.size() ||
                                          text[text.size() - CommandPrompt.size() - 1] == u'\n');
}

bool TksInstrument::HoldsListEntry(const QString &Reply) {
  const QList<TDownloadFile> files = FFiles, named = FNamed;
  const QStringList unread = FUnreadLines;
  const qint64 total = FFilesTotal;
  const QString folder = FFileFolder;
  const bool every = FListEveryFile;
  FQuietSort = FListEveryFile = true;
  FFileFolder.clear();
  ParseFileList(Reply, false, QString());
  // a folder's heading (which names FileFolder) is a line of the list too
  bool any = !FNamed.isEmpty() || !FFileFolder.isEmpty();
  for (const TDownloadFile &f : std::as_const(FFiles))
    any = any || f.Directory;
  FQuietSort = false;
  FListEveryFile = every;
  FFiles = files;
  FNamed = named;
  FUnreadLines = unread;
  FFilesTotal = total;
  FFileFolder = folder;
  return any;
}

TksInstrument::TListPiece TksInstrument::ReadListPiece(const QString &Action, const QString &Before, QString &Piece,
                                                        double fTimeOut, bool PromptEnds, int SettleMs) {
  // A line as ReadLine reads it; or, once what came ends on the prompt after the last line and
  // nothing followed it for a moment, the list's end. A line that merely begins with the prompt
  // goes on at once; the prompt is the instrument's last word until the next command.
  const std::shared_ptr<bool> alive = FAlive;
  TStateScope waiting(FPortStates, psWaitFor, alive);
  Piece.clear();
  // the end of what came before is enough to see the prompt; never the reply's start once cut
  constexpr qsizetype kTail = 1024;
  const QString before = Before.size() > kTail ? u'.' + Before.right(kTail) : Before;
  const uint32_t start = GetTickCount();
  uint32_t last = start;
  for (;;) {
    const bool ended = PromptEnds && ListEnded(before + Piece);
    WaitWithMessages(ended ? 10 : 50, [&] { return *alive && FReceived.isEmpty() && !FRequestsAborted; });
    // a wizard's Cancel ends the read at once, however long the instrument goes on
    if (!*alive || FRequestsAborted || RequestBoxCancelled()) throw EAbort();
    if (!FReceived.isEmpty()) {
      last = GetTickCount();
      const bool line = FReceived.contains(LF);
      const QString text = DecodeAnsi(FReceived);
      Piece += text;
      FReceived.clear();
      if (line) {
        Log(Action, text);
        return lpLine;
      }
      continue;
    }
    // heard saying its prompt unasked (also in this very list): only the list's silence ends it
    const double settle = FPromptsUnasked ? std::max(double(SettleMs), fTimeOut * 1000.0) : double(SettleMs);
    if (ended && TicksSince(last) >= settle) return lpEnd;
    if (TicksSince(start) > fTimeOut * 1000.0) return lpSilence;
  }
}

int TksInstrument::ParseFileList(const QString &Reply, bool bBackwards, QString Folder) {
  FFiles.clear();
  FNamed.clear();
  FUnreadLines.clear();
  FFilesTotal = 0;
  if (InstrumentSeries().contains(u"PXF"_s, Qt::CaseInsensitive)) bBackwards = false;
  QStringList lines = TrimChars(Reply, kEnds).split(u'\n');
  if (bBackwards) std::reverse(lines.begin(), lines.end());
  const QString lineEnds = kEnds + CommandPrompt;
  const bool corva = InstrumentType().contains(u"CORVA"_s, Qt::CaseInsensitive);
  QString folder = TrimChars(Folder, u"\\"_s);
  if (!folder.isEmpty()) folder += u'\\';
  for (const QString &raw : lines) {
    const QString line = TrimChars(raw, lineEnds);
    if (!FQuietSort) Log(u"Sorting"_s, line);
    TDownloadFile f;
    bool counted = false;
    if (line.isEmpty() || line.compare(u"Error"_s, Qt::CaseInsensitive) == 0) continue;
    if (line.startsWith(u"DIR:"_s, Qt::CaseInsensitive)) {
      QString rest = line.mid(4).trimmed();
      while (rest.endsWith(u'\\'))
        rest.chop(1);
      rest += u'\\';
      while (rest.startsWith(u'\\'))
        rest.remove(0, 1);
      folder = rest;
      FFileFolder = u"\\"_s + folder;
      Folder = FFileFolder;
      continue;
    }
    if (line.contains(u"FILE_TABLE["_s, Qt::CaseInsensitive)) {
      QString rest = line;
      f.Name = folder + NextField(rest, 6);
      const qsizetype eq = rest.indexOf(u'=');
      f.Description = TrimChars(eq < 0 ? rest : rest.left(eq + 1), u" ="_s);
      rest = eq < 0 ? QString() : TrimChars(rest.mid(eq + 1), kFieldEnds);
      f.Size = FirstInteger(NextField(rest));
      counted = !FFiles.isEmpty() || f.Size > 0;
    } else if (line.contains(u"BYTES"_s, Qt::CaseInsensitive)) {
      QString rest = line;
      f.Name = NextField(rest);
      const qsizetype bracket = rest.indexOf(u'[');
      f.Date = ParseDateTimeText((bracket < 0 ? rest : rest.left(bracket)).trimmed(), u"DD/MM/YYYY HH:NN:SS"_s, 0);
      const QString after = bracket < 0 ? rest : rest.mid(bracket);
      const qsizetype bytes = after.indexOf(u"BYTES"_s, 0, Qt::CaseInsensitive);
      bool ok = false;
      const int size = TrimChars(after.left(bytes), u" []\t"_s).toInt(&ok);
      f.Size = ok ? size : MissingValue;
      counted = true;
    } else if (line.count(u'/') >= 2 && corva) {
      const qsizetype slash = line.indexOf(u'/');
      if (slash < 4) {
        FUnreadLines << line;
        continue;
      }
      QString rest = line.mid(slash - 4);
      const QString date = NextField(rest);
      f.Date = ParseDateTimeText(date + u' ' + NextField(rest), u"YYYY/MM/DD HH:NN:SS"_s, 0);
      const QString size = NextField(rest);
      bool number = false;
      size.toDouble(&number);
      f.Directory = !number;
      f.Size = FirstInteger(size);
      const QString name = NextField(rest);
      if (name == u"."_s || name == u".."_s) continue;
      f.Name = name;
      f.Description = NextField(rest);
      // short files are hidden from view only: the erase counts them
      counted = f.Directory || f.Size > 190 || FListEveryFile;
    } else if (line.count(u'/') >= 2) {
      QString rest = line;
      f.Name = NextField(rest);
      const qsizetype slash = rest.indexOf(u'/');
      const qsizetype at = std::max<qsizetype>(0, slash - 2);
      f.Description = TrimChars(rest.left(at), kFieldEnds).replace(u'\t', u' ');
      rest = rest.mid(at);
      f.Date = ParseDateTimeText(NextField(rest), u"DD/MM/YYYY HH:NN:SS"_s, 0);
      f.Size = FirstInteger(NextField(rest));
      counted = true;
    } else {
      FUnreadLines << line;
    }
    if (!f.Name.isEmpty() && !f.Directory) FNamed << f;
    if (!counted) continue;
    if (!FListEveryFile && !LoggerCommands.Filter.isEmpty() && !(f.Directory && LoggerCommands.Directories) &&
        !MatchesWildcard(LastPathElement(f.Name).toUpper(), LoggerCommands.Filter.toUpper(), u"*%"_s))
      continue;
    if (f.Size != MissingValue) FFilesTotal += f.Size;
    FFiles << f;
  }
  if (FFilesTotal != 0 && !bBackwards)
    while (!FFiles.isEmpty() && FFiles.last().Size < 1)
      FFiles.removeLast();
  if (!Folder.isEmpty()) {
    // names are relative to the listed folder (FileFolder), as the instrument takes them there
    for (TDownloadFile &f : FFiles)
      f.Name = LastPathElement(f.Name);
  }
  if (FFiles.size() < 1) FFiles.clear();
  return int(FFiles.size());
}

bool TksInstrument::AnsweredCommand(const QString &Command, int fTimeOut) {
  // GetResponse writes the line, waits for it to leave and then for the reply up to the prompt.
  // A setting's answer is a line or two: an instrument that keeps sending (it streams) without
  // answering has not answered, however long it goes on.
  const double limit = FAnswerLimit;
  FAnswerLimit = 3.0 * std::max(1, fTimeOut);
  const std::shared_ptr<bool> alive = FAlive;
  struct TRestore {
    TksInstrument *I;
    std::shared_ptr<bool> Alive;
    double Limit;
    ~TRestore() {
      if (*Alive) I->FAnswerLimit = Limit;
    }
  } restore{this, alive, limit};
  const QString reply = GetResponse(Command, std::max(1, fTimeOut));
  const bool refused = reply.isEmpty() || reply.contains(QChar(NAK)) || reply.contains(u"ERROR"_s, Qt::CaseInsensitive);
  if (!refused) return true;
  const QString why = !GetConnected()         ? u"the instrument is not connected"_s
                      : reply.contains(QChar(NAK)) && reply.size() == 1 ? u"refused or not answered"_s
                                                                         : u"refused: "_s + reply.trimmed();
  FError = u"Command \"%1\" %2"_s.arg(Command, why);
  Log(u"Failed"_s, FError);
  return false;
}

namespace {
// A memory command the instrument sends itself, whose receipts it ends itself.
struct TOwnMemoryCommand {
  bool &Flag;
  std::shared_ptr<bool> Alive;
  TOwnMemoryCommand(bool &F, std::shared_ptr<bool> A) : Flag(F), Alive(std::move(A)) { Flag = true; }
  ~TOwnMemoryCommand() {
    if (*Alive) Flag = false;
  }
  TOwnMemoryCommand(const TOwnMemoryCommand &) = delete;
  TOwnMemoryCommand &operator=(const TOwnMemoryCommand &) = delete;
};
} // namespace

bool TksInstrument::FilesClear(int fTimeOut, int fInterval) {
  Log(u"Sending"_s, u"Reset Memory"_s);
  if (!ClearMemory(fTimeOut)) return false;
  FileList(fTimeOut, fInterval, QString(), true);
  return true;
}

bool TksInstrument::ClearMemory(int fTimeOut, const std::function<void()> &BeforeClear) {
  CheckMissingBeforeErase();
  if (LoggerCommands.Clear.Command.isEmpty()) return false;
  // an instrument that lists its files is erased only when each has a receipt
  const bool listed = !LoggerCommands.List.Command.isEmpty();
  if (listed) CheckReceiptsBeforeErase();
  // the checks wait on the instrument: what its caller decided meanwhile (a Stop) still holds
  if (BeforeClear) BeforeClear();
  // an erase whose answer is lost or late may have gone through: its receipts end before it goes
  if (listed)
    if (const QString why = EndReceipts(FEraseModel, FSerialNumber); !why.isEmpty()) {
      FError = u"The instrument's memory is not cleared: the receipts of the files received from it could not "
               u"be ended before the erase (%1)"_s.arg(why);
      Log(u"Refused"_s, FError);
      throw Exception(FError);
    }
  const TOwnMemoryCommand own{FOwnMemoryCommand, FAlive};
  if (!AnsweredCommand(LoggerCommands.Clear.Command, fTimeOut)) return false;
  // its answer may be a prompt said on a timer, or come before a refusal that came late: the
  // instrument's own list, read again, tells whether its memory was cleared
  return !listed || ClearedAsListed();
}

bool TksInstrument::ClearedAsListed() {
  if (!ListEndsOnPrompt()) {
    // a list with no end of its own (an ACK instrument's) is never whole: what it names, or its
    // no-files word, still tells
    const TKeepList keep{*this};
    FListEveryFile = true;
    FileList(15, 1, QString(), true);
    if (FNamed.isEmpty()) return true;
    FError = u"Its list after the Clear still names %1 file%2"_s.arg(FNamed.size()).arg(FNamed.size() == 1 ? QString() : u"s"_s);
    Log(u"Failed"_s, FError);
    return false;
  }
  QList<TListedFile> left;
  QString unknown;
  if (const QString why = ListForErase(left, unknown); !why.isEmpty()) {
    FError = u"Whether the instrument cleared its memory is not known: its file list after the Clear could not be "
             u"read (%1)"_s.arg(why);
    Log(u"Failed"_s, FError);
    return false;
  }
  QStringList names;
  for (const TListedFile &l : std::as_const(left))
    if (!l.File.Directory) names << LastPathElement(l.File.Name);
  if (names.isEmpty()) return true;
  const qsizetype shown = std::min<qsizetype>(names.size(), 10);
  FError = u"Its list after the Clear still names %1 file%2: %3%4"_s.arg(names.size())
               .arg(names.size() == 1 ? QString() : u"s"_s)
               .arg(names.mid(0, shown).join(u", "_s))
               .arg(names.size() > shown ? u" and %1 more"_s.arg(names.size() - shown) : QString());
  Log(u"Failed"_s, FError);
  return false;
}

bool TksInstrument::FileDelete(const QString &sFileName, int fTimeOut, int fInterval, int iListedSize) {
  Log(u"Sending"_s, u"Delete File"_s);
  if (sFileName.isEmpty() || LoggerCommands.Delete.Command.isEmpty()) return false;
  const QString name = LastPathElement(sFileName);
  // The instrument deletes in the folder it is in: the file's own, as it was listed, never the
  // last one a walk of the days left it in.
  // a name with a folder part is of that folder ("\\A.BIN" the root); a bare one of the list shown
  QString in = sFileName.left(sFileName.size() - name.size());
  if (in.isEmpty()) in = FFileFolder;
  in = TrimChars(in, u"\\/"_s).replace(u'/', u'\\');
  const bool folders = LoggerCommands.Directories && !LoggerCommands.ChDir.isEmpty();
  const bool lists = !LoggerCommands.List.Command.isEmpty();
  // the file as the list shown gave it, where that list is of its folder
  int size = iListedSize;
  if (size == MissingValue && TrimChars(FFileFolder, u"\\/"_s).compare(in, Qt::CaseInsensitive) == 0)
    for (const TDownloadFile &f : std::as_const(FFiles))
      if (!f.Directory && LastPathElement(f.Name).compare(name, Qt::CaseInsensitive) == 0) size = f.Size;
  const TKeepList keep{*this};
  const QString shown = folders && !in.isEmpty() ? u"\\"_s + in + u'\\' + name : name;
  // whether the instrument's list, read where it is now, names the file (with its listed size)
  const auto names = [&] {
    if (!FFileFolder.isEmpty() && TrimChars(FFileFolder, u"\\/"_s).compare(in, Qt::CaseInsensitive) != 0) return false;
    for (const TDownloadFile &f : std::as_const(FNamed))
      if (LastPathElement(f.Name).compare(name, Qt::CaseInsensitive) == 0 && (size <= 0 || f.Size == size)) return true;
    return false;
  };
  bool sent = false, deleted = false;
  {
    const TOwnMemoryCommand own{FOwnMemoryCommand, FAlive};
    bool there = !folders || AnsweredCommand(LoggerCommands.ChDir + CommandSeparator + u'\\' + in, fTimeOut);
    // a change of folder answered by a prompt said on a timer, or refused late, is no proof: the
    // folder's list read there must name the file
    if (there && lists) {
      FileList(fTimeOut, fInterval, in, true);
      there = (FListOutcome == loWhole || FListOutcome == loUnread) && names();
      if (!there) {
        FError = u"Nothing was deleted: the instrument's list where it is does not name %1%2"_s.arg(
            shown, size > 0 ? u" (%1 bytes)"_s.arg(size) : QString());
        Log(u"Refused"_s, FError);
      }
    }
    if (there) {
      sent = true;
      deleted = AnsweredCommand(LoggerCommands.Delete.Command + u';' + name, fTimeOut);
    }
    // told done only when the folder's list no longer names it
    if (sent && lists) {
      const QString answer = FError;
      FileList(fTimeOut, fInterval, in, true);
      // a list with a line of no list form ("Memory used: 3%") still tells, unless that line
      // may be the file's
      bool named = false;
      for (const QString &l : std::as_const(FUnreadLines))
        named = named || l.contains(name, Qt::CaseInsensitive);
      const bool read = FListOutcome == loWhole || (FListOutcome == loUnread && FListProven && !named);
      if (!read) {
        deleted = false;
        FError = u"Whether the instrument deleted %1 is not known: its file list after the Delete could not be read"_s
                     .arg(shown);
        Log(u"Failed"_s, FError);
      } else if (names()) {
        deleted = false;
        FError = u"The instrument did not delete %1: its list still names it"_s.arg(shown) +
                 (answer.isEmpty() ? QString() : u" ("_s + answer + u')');
        Log(u"Failed"_s, FError);
      } else {
        deleted = true;
      }
    }
  }
  // sent is enough: an unanswered delete may have gone through
  if (sent && lists) DropReceiptsNamed(folders ? u"\\"_s + (in.isEmpty() ? QString() : in + u'\\') + name : name);
  return deleted;
}

// ---- download sessions ----

namespace {
// Frees the session log and opens the port again, by every path out of a session.
struct TSessionScope {
  TksInstrument &I;
  std::unique_ptr<TMemIniFile> &Log;
  bool Reopen;
  std::shared_ptr<bool> Alive;
  ~TSessionScope() {
    if (!*Alive) return;
    try {
      if (Log) Log->UpdateFile();
    } catch (...) {
    }
    Log.reset();
    // the port goes back to every user that had it, this instrument too when it was connected
    try {
      I.TakeBackPort(std::uncaught_exceptions() > 0);
      if (!Reopen && I.Active()) I.Disconnect();
    } catch (...) {
    }
  }
};
} // namespace

QString TksInstrument::ReadSessionHeader(TStrings *Header, bool HeaderAppend) {
  QString serial;
  if (!Header || HeaderAppend) {
    GetHeader(nullptr);
    // an answer names the instrument only when it comes the same again: a misread is no name
    serial = ConfirmSerialNumber(FHeader->GetKey(vhSerialNumber).trimmed());
  } else {
    // the caller's header names no instrument: the one on the line says who it is
    serial = ReadSerialNumber();
    FHeader->Assign(*Header);
  }
  Sensors();
  if (Header && HeaderAppend)
    for (int i = 0; i < Header->Count(); ++i)
      FHeader->Add(Header->Strings(i));
  return serial;
}

void TksInstrument::WriteSessionStart(TDateTime Start, const QString &Spec, bool Sync) {
  TMemIniFile *ini = FSessionLog.get();
  if (!ini->SectionExists(u"Application"_s)) WriteApplicationSection(ini);
  if (!ini->SectionExists(u"Log"_s)) {
    ini->WriteString(u"Log"_s, u"Created"_s, StampText(Start));
    ini->WriteString(u"Log"_s, u"File"_s, ini->FileName());
  }
  const int n = ini->ReadInteger(u"Log"_s, u"Session"_s, 0) + 1;
  ini->WriteInteger(u"Log"_s, u"Session"_s, n);
  FSessionSection = u"Session\\"_s + QString::number(n);
  ini->WriteString(u"Files"_s, FSessionSection, StampText(Start));
  WriteApplicationSection(ini, FSessionSection);
  FHeader->SaveToFile(ini, FSessionSection + u"\\Header"_s, woSkipBlanks);
  if (FSensors) FSensors->SaveToFile(ini, FSessionSection + u"\\Sensors"_s, 0);
  if (!Sync) {
    // the entries this session asks for ("n=..." by their number), every one for the whole memory:
    // a log that took the whole list each time would grow by the memory at every download
    QSet<QString> names, numbers;
    const bool all = Spec.trimmed().isEmpty() || Spec.trimmed().compare(u"*.*"_s, Qt::CaseInsensitive) == 0;
    for (QString item : Spec.split(QRegularExpression(u"[;\\r\\n]"_s), Qt::SkipEmptyParts)) {
      item = item.section(u'|', 0, 0).trimmed();
      if (const qsizetype eq = item.indexOf(u'='); eq > 0) numbers.insert(item.left(eq).trimmed());
      names.insert(LastPathElement(item).toUpper());
    }
    const QString list = FSessionSection + u"\\File_List"_s;
    int written = 0;
    qint64 bytes = 0;
    for (int i = 0; i < FileCount(); ++i) {
      if (!all && !numbers.contains(QString::number(i + 1)) &&
          !names.contains(LastPathElement(SpecName(FFiles, i)).toUpper()))
        continue;
      ini->WriteString(list, QString::number(written++), FileListValue(FFiles[i]));
      bytes += std::max(0, FFiles[i].Size);
    }
    ini->WriteInteger(list, u"Count"_s, written);
    ini->WriteString(list, u"Bytes"_s, QString::number(all ? FFilesTotal : bytes));
  }
}

void TksInstrument::WriteSessionKeys(TDateTime Start, const QString &Command, const QString &Spec, int fTimeOut,
                                     int Line, bool Sync) {
  TMemIniFile *ini = FSessionLog.get();
  const QString s = FSessionSection;
  ini->WriteString(s, u"Started"_s, StampText(Start));
  ini->WriteString(s, u"Port"_s, GetPortURL());
  ini->WriteString(s, u"PortType"_s, PortTypeNames.value(PortType()));
  ini->WriteString(s, u"Protocol"_s, LoggerCommands.Protocol);
  ini->WriteString(s, u"Command"_s, Command);
  ini->WriteString(s, u"Message"_s, LoggerCommands.Download.Message);
  ini->WriteString(s, u"Path"_s, FDownloadPath);
  if (!Sync) ini->WriteString(s, u"Files"_s, Spec);
  ini->WriteInteger(s, u"TimeOut"_s, fTimeOut);
  ini->WriteInteger(s, u"LineDelay"_s, Line);
  ini->WriteInteger(s, u"CharDelay"_s, CharDelay);
  ini->UpdateFile();
}

bool TksInstrument::FileDownload(const QString &sFilePath, const QString &sFileName, int fTimeOut, TStrings *Header,
                                 bool HeaderAppend) {
  const bool wasConnected = Connected();
  const TksCommand &download = LoggerCommands.Download;
  if (download.Command.isEmpty() && download.Message.isEmpty()) return false;
  TSessionScope scope{*this, FSessionLog, wasConnected, FAlive};
  const TDateTime start = Clock().Now();
  if (!Connected()) Connect();
  ClearResponses();
  BeginMissingSession(ReadSessionHeader(Header, HeaderAppend));

  QString spec = sFileName;
  const bool fileNo = download.Command.contains(u"%FILENO%"_s, Qt::CaseInsensitive);
  const bool fileName = download.Command.contains(u"%FILENAME%"_s, Qt::CaseInsensitive);
  bool listedWhole = false, listedCut = false;
  if (spec.isEmpty() && (fileNo || fileName)) {
    const int listed = FileList(15, 1, QString(), true);
    listedWhole = FListOutcome == loWhole;
    // A list that never ended as the instrument ends it: what it did not show is not here.
    listedCut = FListOutcome == loCut;
    if (listedCut) {
      MarkMissing({u"*.*"_s});
      MarkFailed();
      FError = u"The file list from the instrument did not complete: the files it did not show were not "
               u"downloaded, and its memory is not cleared"_s;
      Log(u"Failed"_s, FError);
    }
    if (listed < 1) {
      TellMissingNotKept();
      if (FListOutcome == loFailed) throw Exception(FError);
      return false;
    }
    const QString ext = TrimChars(LoggerCommands.DefaultExt, u"."_s);
    for (int i = 0; i < FileCount(); ++i) {
      const TDownloadFile &f = FFiles[i];
      const QString name = SpecName(FFiles, i);
      // the size the list gave: the file is that size, and a capture knows where it ends
      const QString size = f.Size > 0 ? u'|' + QString::number(f.Size) : QString();
      if (fileNo)
        spec += QString::number(i + 1) + u'=' + name + (f.Description.isEmpty() ? QString() : u' ' + f.Description) +
                u'.' + ext + size + u';';
      else
        spec += name + size + u';';
    }
  } else if (spec.isEmpty()) {
    spec = u"*.*"_s;
  }
  // names come from the instrument: nothing may land outside the folder
  for (const QString &name : SpecNames(spec))
    if (const QString why = UnsafeInstrumentName(name, false); !why.isEmpty()) throw Exception(why);

  const bool whole = spec.compare(u"*.*"_s, Qt::CaseInsensitive) == 0;
  // The whole memory by a protocol that names its files, as the list just read gave it, is each
  // listed file; one that names none (a capture) gives it as one file.
  const int protocol = StrToProtocol(LoggerCommands.Protocol);
  bool relistCut = false;
  if (whole && protocol >= 5 && protocol <= 8 && FListOutcome == loWhole) {
    // the memory as it is now, not as the user listed it: a logger may have logged since
    const QString folder = FFileFolder;
    FileList(15, 1, folder, true);
    relistCut = FListOutcome != loWhole;
  }
  // a file of a listed folder is downloaded there
  QString command = download.Command;
  const QString listed = TrimChars(FFileFolder, u"\\"_s);
  if (LoggerCommands.Directories && !LoggerCommands.ChDir.isEmpty() && !listed.isEmpty())
    command = LoggerCommands.ChDir + CommandSeparator + u'\\' + listed + u"\r\n"_s + command;
  // the last command's answer is read before the download's command goes
  AwaitOwedAnswer();
  LendPort();
  QString path = sFilePath;
  path.replace(u'\\', u'/');
  while (path.size() > 1 && path.endsWith(u'/'))
    path.chop(1);
  FDownloadPath = path + u'/';
  FSessionLog = std::make_unique<TMemIniFile>(FDownloadPath + u"Download.log"_s);
  FMessageCount = 0;
  WriteSessionStart(start, spec, false);
  WriteSessionKeys(start, command, spec, fTimeOut, LineDelay, false);
  const int total = whole ? int(FFilesTotal) : 0;
  QList<TDownloadFile> listedFiles;
  if (whole && protocol >= 5 && protocol <= 8 && FListOutcome == loWhole)
    for (const TDownloadFile &f : std::as_const(FFiles))
      if (!f.Directory) listedFiles << f;
  QStringList asked = whole ? QStringList{u"*.*"_s} : SpecNames(spec);
  if (!listedFiles.isEmpty()) {
    asked.clear();
    for (const TDownloadFile &f : std::as_const(listedFiles))
      asked << LastPathElement(f.Name);
  }
  MarkMissing(asked); // until they are here, also when the session ends by an error
  // What arrived is what this run saved for what it asked, as its record tells: never a file of a
  // name that only looks like one asked for.
  TDownloadRecord record;
  for (const TDownloadFile &f : std::as_const(listedFiles)) {
    TDownloadRecord::TFile r;
    r.Item = u"*.*"_s;
    r.Asked = LastPathElement(f.Name);
    r.Size = std::max(0, f.Size);
    record.Files << r;
  }
  FSessionNames.clear();
  for (const TDownloadFile &f : std::as_const(FFiles))
    FSessionNames.insert(LastPathElement(f.Name).toUpper());
  for (const QString &n : std::as_const(asked))
    FSessionNames.insert(LastPathElement(n).toUpper());
  // the list keeps names in upper case: a name that differs from a missing one only in case
  // would take that one off it
  const auto arrived = [&] {
    QSet<QString> missing;
    for (const QString &n : record.Missing(asked))
      missing.insert(n.toUpper());
    QStringList names;
    for (const TDownloadRecord::TFile &f : std::as_const(record.Files))
      if (f.Arrived() && !missing.contains(f.Asked.toUpper())) names << f.Asked;
    return names;
  };
  const auto arrivedOff = [&] {
    MarkArrived(arrived(), false);
    MarkFailed();
  };
  // each file asked for that did not arrive; a whole memory without a list asked for "*.*"
  const auto missing = [&] {
    if (relistCut) return asked; // what the list did not show may not have come
    if (!listedFiles.isEmpty() || !whole) return record.Missing(asked);
    return record.Paths().isEmpty() ? asked : QStringList();
  };
  const std::shared_ptr<bool> alive = FAlive;
  bool result = false;
  try {
    result = RunDownload(command, FDownloadPath, spec, fTimeOut, LineDelay, total, record, FFileFolder, FFiles, FNamed);
  } catch (const EDownload &e) {
    if (!*alive) throw;
    arrivedOff();
    TellMissingNotKept();
    // a batch that failed part-way (its sender fell silent, the line was lost) says what it left,
    // in a failure of the same kind
    const QStringList notArrived = listedFiles.isEmpty() ? QStringList() : record.Missing(asked);
    if (notArrived.isEmpty()) throw;
    const QString why = u"%1\nNot arrived: %2"_s.arg(e.Message(), notArrived.join(u", "_s));
    if (dynamic_cast<const EDownload_Cancelled *>(&e)) throw EDownload_Cancelled(why);
    if (dynamic_cast<const EDownload_FileError *>(&e)) throw EDownload_FileError(why);
    throw EDownload_PortError(why);
  } catch (...) {
    if (*alive) {
      arrivedOff();
      TellMissingNotKept();
    }
    throw;
  }
  const QStringList notArrived = missing();
  if (result && notArrived.isEmpty())
    // a whole list downloaded whole: nothing of the memory is missing any more
    MarkArrived(asked, listedWhole);
  else
    arrivedOff();
  TellMissingNotKept();
  if (result && !notArrived.isEmpty()) {
    FError = u"Not every file the instrument listed arrived; missing: %1. Its memory is not cleared"_s.arg(
        notArrived.join(u", "_s));
    Log(u"Failed"_s, FError);
    throw Exception(FError);
  }
  // every file asked for is here: saved now, or already here with the same bytes
  return notArrived.isEmpty();
}

bool TksInstrument::FilesSync(const QString &sFilePath, TDateTime dStart, TDateTime dEnd, int fTimeOut,
                              TStrings *Header, bool HeaderAppend) {
  const bool wasConnected = Connected();
  const TksCommand &download = LoggerCommands.Download;
  FSyncFailures.clear();
  FDownloadCancelled = false;
  if (download.Command.isEmpty() && download.Message.isEmpty()) return false;
  TSessionScope scope{*this, FSessionLog, wasConnected, FAlive};
  const TDateTime start = Clock().Now();
  if (!Connected()) Connect();
  ClearResponses();
  BeginMissingSession(ReadSessionHeader(Header, HeaderAppend));

  QString path = sFilePath;
  path.replace(u'\\', u'/');
  while (path.size() > 1 && path.endsWith(u'/'))
    path.chop(1);
  FDownloadPath = path + u'/';
  FSessionLog = std::make_unique<TMemIniFile>(FDownloadPath + FormatDateTime(u"yyyymmdd"_s, start) + u".log"_s);
  FMessageCount = 0;
  FSessionNames.clear();
  WriteSessionStart(start, QString(), true);
  const QString listSection = FSessionSection + u"\\File_List"_s;

  struct TGroup {
    QString Local, Day;
    QStringList Entries;
    QStringList Backups; // (file, backup) pairs to put back when the group fails
    QList<TDownloadFile> Listed; // as the day's list gave them
    QList<TDownloadFile> Named;  // every file the day's list named, also those not asked for
  };
  QList<TGroup> groups;
  qint64 queued = 0;
  QStringList moved; // (file, backup) pairs of every day listed so far
  // a copy here is one only when a transfer of this program wrote it and that file is still here
  // as written: one put here otherwise is asked for again, so that its receipt can lift the erase.
  // Where no receipt can be read or count (the serial number not known), asking again lifts
  // nothing and only piles copies up: the newer copy here stands, as it did before receipts.
  const TReceipts receipts = ReadReceipts();
  const bool receiptsCount = receipts.Unreadable.isEmpty() && !FMissingSession.Serial.isEmpty();
  const TReceiptIndex index(receipts, FMissingSession.Model, FMissingSession.Serial);
  const auto received = [&](const QString &Day, const TDownloadFile &F) {
    return !receiptsCount || index.ReceivedHere({Day, F});
  };
  try {
  for (int day = int(std::floor(dStart)); day <= int(std::floor(dEnd)); ++day) {
    const QString dayFolder = u"\\"_s + FormatDateTime(u"yyyymm"_s, day) + u'\\' + FormatDateTime(u"dd"_s, day) + u'\\';
    const int listed = FileList(5, 1, dayFolder, true);
    if (FListOutcome == loUnread) {
      // a day whose list is no proof of what it holds is named, never skipped without a word;
      // the files it did name are downloaded
      const QString why = u"The file list of the day folder %1 could not be read whole (%2)%3"_s.arg(
          dayFolder, FError, listed < 1 ? u": that day's files were not downloaded"_s : QString());
      Log(u"Failed"_s, why);
      FSyncFailures << why;
    } else if (FListOutcome != loWhole) {
      // a day whose list did not come whole is never taken as a day without files
      const QString why = u"The file list of the day folder %1 did not complete: that day's files were not "
                          u"downloaded%2"_s.arg(dayFolder, FListOutcome == loFailed ? u" ("_s + FError + u')' : QString());
      Log(u"Failed"_s, why);
      FSyncFailures << why;
      continue;
    }
    if (listed < 1) continue;
    if (TrimChars(FFileFolder, u"\\"_s).compare(TrimChars(dayFolder, u"\\"_s), Qt::CaseInsensitive) != 0) continue;
    for (const TDownloadFile &f : std::as_const(FFiles)) {
      if (f.Directory) continue;
      const QString relative = TrimChars(dayFolder, u"\\"_s) + u'\\' + LastPathElement(f.Name);
      if (const QString why = UnsafeInstrumentName(f.Name, false); !why.isEmpty()) {
        Log(u"Refused"_s, why);
        FSyncFailures << why;
        continue;
      }
      QString local = FDownloadPath + relative;
      local.replace(u'\\', u'/');
      const QString copy = FindLocalCopy(local);
      const bool newer = !copy.isEmpty() && QDateTimeToDateTime(QFileInfo(copy).lastModified()) >= f.Date;
      if (newer && received(dayFolder, f)) continue;
      // an older copy makes way; a newer one that no receipt proves stays, and the cast comes
      // beside it (where the copy has the very name the download writes, the engine keeps it as
      // its "~" backup)
      QString backup;
      if (!copy.isEmpty() && !newer) {
        backup = KeepBackupFile(copy);
        if (!backup.isEmpty()) moved << copy << backup;
      }
      const QString folder = QFileInfo(local).absolutePath();
      if (!QDir().mkpath(folder)) throw Exception(u"Unable to create directory: \n"_s + folder);
      if (!copy.isEmpty() && !newer && QFileInfo::exists(copy)) throw Exception(u"Unable to delete file: \n"_s + copy);
      if (groups.isEmpty() || groups.last().Day != dayFolder) groups << TGroup{folder + u'/', dayFolder, {}, {}, {}, FNamed};
      groups.last().Entries << LastPathElement(f.Name) + u'|' + QString::number(f.Size);
      groups.last().Listed << f;
      if (!backup.isEmpty()) groups.last().Backups << copy << backup;
      FSessionLog->WriteString(listSection, local, FileListValue(f));
      queued += std::max(0, f.Size);
    }
  }
  } catch (...) {
    // nothing was downloaded: the older copies go back under their names
    for (qsizetype k = 0; k + 1 < moved.size(); k += 2)
      if (!QFileInfo::exists(moved[k])) MoveFileAs(moved[k + 1], moved[k]);
    throw;
  }
  FSessionLog->WriteInteger(listSection, u"Count"_s, int(groups.size()));
  FSessionLog->WriteString(listSection, u"Bytes"_s, QString::number(queued));
  if (groups.isEmpty()) {
    if (!FSyncFailures.isEmpty()) throw Exception(FSyncFailures.join(u"\n"_s));
    throw Exception(u"No files detected to download"_s);
  }

  // the last command's answer is read before the download's command goes
  AwaitOwedAnswer();
  LendPort();
  int line = LineDelay == MissingValue    ? PauseDelay
             : PauseDelay == MissingValue ? LineDelay
                                          : std::max(LineDelay, PauseDelay);
  WriteSessionKeys(start, download.Command, QString(), fTimeOut, line, true);
  for (const TGroup &g : std::as_const(groups))
    MarkMissing(SpecNames(g.Entries.join(u';')));
  QStringList arrived; // the files of every day that came whole
  QSet<QString> held;  // the names of files of failed days that did not come (the list keeps names alone)
  for (const TGroup &g : std::as_const(groups)) {
    QString command = download.Command;
    if (LoggerCommands.Directories && !LoggerCommands.ChDir.isEmpty())
      command = LoggerCommands.ChDir + CommandSeparator + u'\\' + TrimChars(g.Day, u"\\"_s) + u"\r\n"_s + command;
    const QStringList asked = SpecNames(g.Entries.join(u';'));
    for (const QString &n : asked)
      FSessionNames.insert(n.toUpper());
    TDownloadRecord record;
    QString failure;
    if (FDownloadCancelled) {
      failure = u"not downloaded: the sync was cancelled"_s; // a Cancel holds for the days after it
    } else {
      try {
        const bool ran = RunDownload(command, g.Local, g.Entries.join(u';'), fTimeOut, line, 0, record, g.Day, g.Listed, g.Named);
        const qsizetype came = asked.size() - record.Missing(asked).size();
        if (!ran && came == 0)
          failure = u"nothing was downloaded"_s;
        else if (came < asked.size())
          failure = u"%1 of %2 files arrived; missing: %3"_s.arg(came).arg(asked.size()).arg(
              record.Missing(asked).join(u", "_s));
      } catch (const EAbort &) {
        throw;
      } catch (const Exception &e) {
        failure = e.Message();
      }
    }
    const QStringList missing = record.Missing(asked);
    for (const QString &n : asked)
      if (!missing.contains(n)) arrived << n;
    if (failure.isEmpty()) continue;
    for (const QString &n : missing)
      held.insert(n.toUpper());
    MarkFailed();
    // the day's earlier copies go back where they were
    for (qsizetype k = 0; k + 1 < g.Backups.size(); k += 2)
      if (!QFileInfo::exists(g.Backups[k])) MoveFileAs(g.Backups[k + 1], g.Backups[k]);
    const QString text = u"Day "_s + TrimChars(g.Day, u"\\"_s) + u": "_s + failure;
    Log(u"Failed"_s, text);
    FSyncFailures << text;
  }
  // a day's cast of the same name as another day's that failed lifts nothing
  arrived.removeIf([&](const QString &n) { return held.contains(n.toUpper()); });
  MarkArrived(arrived, false);
  TellMissingNotKept();
  return FSyncFailures.isEmpty();
}

// ---- the engine's callbacks ----

bool TksInstrument::RunDownload(const QString &Command, const QString &Path, const QString &Spec, int fTimeOut,
                                int Line, int Total, TDownloadRecord &Record, const QString &Folder,
                                const QList<TDownloadFile> &Listed, const QList<TDownloadFile> &Named) {
  // The engine waits with messages: this instrument may be freed meanwhile (its window closed).
  // Its destructor cancels the run, the callbacks stop reaching it, and the caller hears EAbort.
  const std::shared_ptr<bool> alive = FAlive;
  TksDownload *running = nullptr;
  struct TRunning {
    TksInstrument *I;
    TksDownload **Previous;
    std::shared_ptr<bool> Alive;
    ~TRunning() {
      if (*Alive) I->FRunningDownload = Previous;
    }
  } scope{this, std::exchange(FRunningDownload, &running), alive};
  const auto onLog = TOnDownloadEvent::Bind(this, [this, alive](TObject *S, const QString &A, const QString &D) {
    if (*alive) DownloadProgress(S, A, D);
  });
  const auto onFile = TOnDownloadFile::Bind(this, [this, alive](TObject *S, const QString &N, int E, int I, int C) {
    if (*alive) FileDownloaded(S, N, E, I, C);
  });
  // a sender's name is told apart from every file of the folder, not only those asked for or shown
  Record.Listed.clear();
  for (const TDownloadFile &f : Named.isEmpty() ? Listed : Named)
    if (!f.Directory) Record.Listed << TDownloadRecord::TListed{LastPathElement(f.Name), std::max(0, f.Size)};
  bool result = false;
  try {
    result = DownloadFiles(GetPortURL(), PortTypeNames.value(PortType()), LoggerCommands.Protocol, Command,
                           LoggerCommands.Download.Message, Path, Spec, fTimeOut, Line, CharDelay, Total, onLog, onFile,
                           CommandPrompt, &running, &Record);
  } catch (...) {
    if (!*alive) throw EAbort();
    // what the run wrote whole before it failed was received all the same
    KeepReceipts(Record, Folder, Listed);
    throw;
  }
  if (!*alive) throw EAbort();
  KeepReceipts(Record, Folder, Listed);
  return result;
}

void TksInstrument::DownloadProgress(TObject *Sender, const QString &Action, const QString &Detail) {
  (void)Sender;
  if (FSessionLog) {
    ++FMessageCount;
    FSessionLog->WriteString(FSessionSection, QString::number(FMessageCount),
                             TrimChars(Action + u": "_s + Detail, u": \r\n"_s));
    QString detail = Detail;
    detail.replace(u'\\', u'/');
    if (!FDownloadPath.isEmpty() && detail.contains(FDownloadPath, Qt::CaseInsensitive)) {
      const QString base = BaseName(detail.trimmed());
      if (!base.isEmpty()) FSessionLog->WriteString(u"Files"_s, base, Action);
    }
  }
  if (Action.compare(u"Downloading"_s, Qt::CaseInsensitive) == 0 && !Detail.contains(u'*') && !Detail.contains(u'?')) {
    try {
      TMemIniFile side(SideLogName(Detail.trimmed()));
      side.EraseSection(u"File"_s);
      side.WriteString(u"File"_s, u"Path"_s, Detail.trimmed());
      side.WriteString(u"File"_s, u"Downloading"_s, StampText(Clock().Now()));
      FHeader->SaveToFile(&side, u"Header"_s, woSkipBlanks);
      if (FSensors) FSensors->SaveToFile(&side, u"Sensors"_s, 0);
      side.UpdateFile();
    } catch (const Exception &e) {
      Log(u"Failed"_s, e.Message());
    }
  }
  Log(Action, Detail);
}

void TksInstrument::FileDownloaded(TObject *Sender, const QString &FileName, int ErrorCode, int FileIndex,
                                   int FileCount) {
  (void)Sender;
  const TDateTime downloaded = Clock().Now();
  const QFileInfo info(FileName);
  const TDateTime date = info.exists() ? QDateTimeToDateTime(info.lastModified()) : downloaded;
  const QString size = FormatByteSize(u"%0.4g"_s, info.size());
  const auto writeFile = [&](TCustomIniFile *Ini, const QString &Section) {
    Ini->WriteString(Section, u"Path"_s, FileName);
    Ini->WriteString(Section, u"Size"_s, size);
    Ini->WriteString(Section, u"Date"_s, StampText(date));
    Ini->WriteString(Section, u"Downloaded"_s, StampText(downloaded));
  };
  const auto writeHeader = [&](TCustomIniFile *Ini, const QString &Header, const QString &SensorSection) {
    FHeader->SaveToFile(Ini, Header, woSkipBlanks);
    if (FSensors) FSensors->SaveToFile(Ini, SensorSection, 0);
    Ini->WriteString(Header, u"Instrument"_s, InstrumentType());
    Ini->WriteString(Header, u"Device_Series"_s, InstrumentSeries());
  };
  FSessionNames.insert(LastPathElement(FileName).toUpper());
  {
    TMemIniFile side(SideLogName(FileName));
    writeFile(&side, u"File"_s);
    WriteApplicationSection(&side);
    writeHeader(&side, u"Header"_s, u"Sensors"_s);
    side.UpdateFile();
  }
  if (FSessionLog) {
    const QString base = BaseName(FileName);
    try {
      FSessionLog->EraseSection(base);
      writeFile(FSessionLog.get(), base);
      writeHeader(FSessionLog.get(), base + u"\\Header"_s, base + u"\\Sensors"_s);
    } catch (...) {
      FSessionLog->WriteString(u"Files"_s, base, ErrorCode ? DownloadResultMessage(ErrorCode) : u"OK"_s);
      throw;
    }
    FSessionLog->WriteString(u"Files"_s, base, ErrorCode ? DownloadResultMessage(ErrorCode) : u"OK"_s);
    FSessionLog->UpdateFile();
  }
  if (ErrorCode != 0) return;
  if (LoggerCommands.SplitFiles) {
    QString files;
    SplitTextFileByFileID(FileName, files, OnFileDownloaded);
  } else {
    OnFileDownloaded(this, FileName, ErrorCode, FileIndex, FileCount);
  }
}
