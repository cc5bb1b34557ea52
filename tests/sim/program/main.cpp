// quillet-sim: a simulated instrument on a pseudo-terminal or loopback TCP, for trying Quillet and
// Terminal without hardware and for tests that need a real port.
#include "Clock.h"
#include "DateUtils.h"
#include "SimBootLoader.h"
#include "SimCommandFamilies.h"
#include "SimMemory.h"
#include "SimProtocols.h"
#include "SimServer.h"
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
// Printed unchanged by --help. It is a raw string literal, so the \r, \n and \xHH shown for
// --command and --between-files reach the reader as those characters, not as control bytes.
const char kHelp[] = R"(Usage: quillet-sim (--tcp PORT | --pty [--link PATH]) [options]

A simulated instrument for Quillet and Terminal. It talks like the instrument of its profile
(prompt, echo or ACK/NAK, commands, streamed lines) in real time.

  --tcp PORT          serve on 127.0.0.1:PORT (0: a free port); one peer at a time, any
                      number one after another; the instrument keeps its state between them
  --pty               serve on a new pseudo-terminal; its device path (/dev/pts/N) is printed
  --link PATH         with --pty: also make PATH a symbolic link to the device
  --profile NAME      the instrument (default "Profiler"); --list shows them
  --profiles FILE     profiles file (default SimInstruments.xml beside the program)
  --catalog FILE      catalog (default Kestrane_Instruments.xml beside the program)
  --fault NAME        start with a fault; may be given more than once
  --chunk N[,N...]    cut output into pieces of these sizes, in turn
  --chunk-random N    cut output into pieces of 1 to N bytes (seed: --seed S)
  --chunk-gap MS      wait MS between pieces
  --free-run          stream on its own time and write to the line whether a peer listens or
                      not, as on a serial line: a line under way when a peer comes or goes is cut
  --hold-rest MIN[-MAX]  streaming, the line under way when the instrument is dropped or a peer
                      goes is cut (a dropped peer gets its start); its rest goes to the next peer
                      MIN to MAX ms after it came (seed: --seed S), then the stream goes on, as a
                      driver or a device server holds what it read (not with --free-run)
  --journal           keep a journal of the output and of the peers (see "journal")
  --stream            start streaming at once
  --burst BYTES       send that many bytes of streamed lines at once to every peer that
                      connects (throughput runs)
  --download PROGRAM  the command named "Download" hands the line to PROGRAM (a sender such as
                      "sz -q FILE..."; blanks separate its arguments, "%PTY%" names its line,
                      "%ARGS%" stands for what followed the command)
  --sender-delay MS   start the --download program MS after the command's reply, as a logger
                      that loads its transfer code first
  --sender-pty        give the --download program a pseudo-terminal of its own even when it does
                      not name it (its start then drops what the receiver sent before it ran), as
                      its controlling terminal ("kermit -s FILE" then sends on it)
  --sender-hold MS    once the --download program exited, take commands again only MS later;
                      what comes meanwhile is lost, as is all that came while it ran
  --quiet-download    the download command is taken without a word (no reply, no prompt) before
                      its --download program starts
  --queue-commands    a download command whose sender is due while another still runs is run
                      after it (--sender-delay later) instead of being refused
  --keep-input        with --quiet-download: what the line brings between the download command
                      and its program's start goes to the program (its first reads), not to the
                      command line, as a logger that reads its line only once its sender runs
  --after-sender WHAT what the line carries once the program exited: nothing (default), prompt
                      (the prompt line), or late[:MS] (its last bytes, MS after it exited,
                      default 1500)
  --sender-gather MS  what the --download program writes is gathered for MS from its first byte
                      and goes to the line in one piece, as from a loaded logger (a YMODEM file's
                      header, blocks and end then reach the receiver together)
  --between-files MS[:TEXT]  once the receiver answers a file's end (an ACK to a streaming
                      YMODEM sender, whose only ACK that is), the instrument says TEXT (escapes
                      \r, \n, \xHH) and the program's next bytes wait MS, as a logger that
                      reports while it loads the next file of a batch
  --corrupt N         flip about one byte in N that the sender sends (seed: --seed S)
  --cut-after BYTES   unplug the instrument after the sender sent that many bytes
  --baud N            the line carries the sender's bytes at N baud (10 bits a byte)
  --protocol KIND     after its download command, download files with the maker's protocol
                      KIND: binary, kmodem or qhtjwc; or ymodemg, kermit: the instrument's own
                      sender, one per download command, each sending the next --file
  --command TEXT      the download command it answers (escapes \r, \n, \xHH)
  --file PATH[@N]     a file in its memory, with its number N (default 1, 2, ...)
  --memory DIR        a logger's memory: the files of DIR (and of its day folders DIR/YYYYMM/DD),
                      listed by "#060", "#061;folder" changes folder, "#062;name" deletes,
                      "#040" clears, "#027;name" downloads with --protocol (default the
                      profile's own list form and protocol, else kmodem)
                      or through the --download program
  --protocol-fault NAME  a download fault (--list shows them; most strike once, at --fault-at);
                      may be given more than once
  --fault-at F,B      the file and block the download faults strike (default 0,1)
  --boot-loader       the level gauge's boot loader: "#000;<word>" then "#745;752;REBOOT" (or
                      "#096") reboot it into the loader, which takes Intel HEX records
  --boot-fault NAME   a fault of the boot loader (NoTrigger, NoPrompt, NoResponse, HoldXOff,
                      StalePrompt); may be given more than once
  --boot-reject N     the loader refuses record N of the first upload
  --boot-image PATH   write the image the loader rebuilt to PATH once its flash is written
  --list              list the profiles and faults, then exit
  --help              show this text

While it runs, lines on standard input control it:
  drop                the instrument is unplugged: the peer is cut, new peers are refused
  restore             it is plugged in again (a pty gets a new device; --link follows it)
  silent on|off       it stops answering, or starts again
  fault NAME on|off   switch a fault
  stream on|off       start or stop streaming
  burst BYTES         send that many bytes of streamed lines at once
  log                 print the commands received so far, with their times, then "log end"
  journal             with --journal: print each output piece ("J <ms> W <hex>") and each
                      peer's coming and going as it saw them ("J <ms> O", "J <ms> C"), then "J end"
  quit                end

Example: quillet-sim --tcp 4001   then in Quillet or Terminal connect to TCP 127.0.0.1 port 4001.
         quillet-sim --pty        then open the printed /dev/pts/N as a serial port.
)";

// Flushes after every line, so a process reading stdout through a pipe gets each announcement
// (such as the printed /dev/pts/N path) at once, not when the buffer fills.
void Say(const QString &Text) {
  std::fputs((Text + u'\n').toLocal8Bit().constData(), stdout);
  std::fflush(stdout);
}
// Exits with status 2 after printing to stderr. Because it is [[noreturn]], the argument lambdas
// can call it on a path and still return a value on the other.
[[noreturn]] void Fail(const QString &Text) {
  std::fputs(("quillet-sim: " + Text + u'\n').toLocal8Bit().constData(), stderr);
  std::exit(2);
}

// Joins the name of every fault in AllSimFaults, in that order, with ", ". Used for --list and
// when a fault name is unknown.
QString FaultList() {
  QStringList names;
  for (TSimFault f : AllSimFaults)
    names << SimFaultName(f);
  return names.join(u", "_s);
}

// Handles one line from standard input. Runs of blanks collapse, so a trailing \r or extra spaces
// do no harm. The first word is the command in any case, and an unknown word prints the list of
// commands.
void Control(TSimServer &Server, const QString &Line) {
  const QStringList w = Line.simplified().split(u' ', Qt::SkipEmptyParts);
  if (w.isEmpty()) return;
  const QString cmd = w[0].toLower();
  // True unless the last word is "off" in any case. "silent" alone, "stream on" and "fault NAME"
  // all switch on. "fault NAME off" switches off.
  const bool on = w.value(w.size() - 1).compare(u"off"_s, Qt::CaseInsensitive) != 0;
  TSimInstrument &sim = Server.Sim();
  QString error;
  if (cmd == u"drop"_s)
    Server.DropNow();
  else if (cmd == u"restore"_s) {
    // the next streamed line's number: every line of the stream sent before the drop is below it
    if (!Server.RestoreNow(error))
      Say(error);
    else
      Say(sim.Profile().HasStream ? u"Restored (next streamed line %1)"_s.arg(sim.LinesStreamed()) : u"Restored"_s);
  } else if (cmd == u"silent"_s) {
    sim.SetSilent(on);
    Say(on ? u"Silent"_s : u"Answering"_s);
  } else if (cmd == u"fault"_s) {
    TSimFault f;
    // With no name or an unknown name, nothing is switched and the known names are printed. The
    // check on w.size() comes first, so w[1] is only read when it exists.
    if (w.size() < 2 || !SimFaultFromName(w[1], f))
      Say(u"Faults: "_s + FaultList());
    else {
      sim.SetFault(f, on);
      Say(u"Fault %1 %2"_s.arg(SimFaultName(f), on ? u"on"_s : u"off"_s));
    }
  } else if (cmd == u"stream"_s) {
    // Both branches are void calls picked by the conditional operator.
    on ? sim.StartStream() : sim.StopStream();
    Server.Arm(); // the first line is due now, not at the next event that happens to come
    // Reports the instrument's own state after the call, not the word that was given.
    Say(sim.Streaming() ? u"Streaming"_s : u"Not streaming"_s);
  } else if (cmd == u"burst"_s) {
    // A missing or non-numeric size reads as 0, because toLongLong gives 0 on failure.
    sim.SendBurst(w.value(1).toLongLong());
    // As for "stream", the burst goes out now instead of at the next event.
    Server.Arm();
  } else if (cmd == u"log"_s) {
    for (const TSimLogEntry &e : sim.Log())
      Say(u"%1 ms  %2%3"_s.arg(e.Ms).arg(e.Line, e.Known ? QString() : u"  (unknown)"_s));
    Say(u"log end"_s);
  } else if (cmd == u"journal"_s) {
    QString out;
    // Each entry becomes "J <ms> <kind> <hex>". The lines build up in one string and go out with a
    // single Say, so "J end" closes a block that was written in one piece.
    for (const TSimInstrument::TJournalEntry &e : sim.Journal())
      out += u"J %1 %2 %3\n"_s.arg(e.Ms).arg(QChar::fromLatin1(e.Kind)).arg(QString::fromLatin1(e.Bytes.toHex()));
    Say(out + u"J end"_s);
  } else if (cmd == u"quit"_s || cmd == u"exit"_s)
    QCoreApplication::quit();
  else
    Say(u"Commands: drop, restore, silent on|off, fault NAME on|off, stream on|off, burst BYTES, log, journal, quit"_s);
}
} // namespace

// Parses the options, checks their combinations, and loads the profile. It then builds the
// instrument with its memory, download protocol or boot loader, starts the TCP or pty server, and
// runs the event loop with standard input as a control channel.
int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  // Drops the program's own name.
  QStringList args = app.arguments().mid(1);
  QString profileName = u"Profiler"_s, profiles, catalog, link;
  // -1 means --tcp was not given. 0 is a valid choice (a free port), so -1 is what tells the two
  // apart in the check on --tcp and --pty.
  int tcpPort = -1;
  bool pty = false, stream = false, list = false, freeRun = false, journal = false, holdRest = false;
  int holdRestMin = 0, holdRestMax = 0;
  qsizetype burst = 0;
  QString downloadExec;
  int corrupt = 0, senderDelay = 0, afterSenderMs = 1500, senderHold = 0, senderGather = 0, betweenFilesMs = 0;
  QByteArray betweenFiles;
  bool senderPty = false, queueCommands = false, quietDownload = false, keepInput = false;
  QString afterSender = u"nothing"_s;
  // Stays -1 when --cut-after is not given, since number() never returns a negative.
  qint64 cutAfter = -1;
  int baud = 0;
  QList<TSimFault> faults;
  TSimChunking chunking;
  QString protocolName, memoryDir;
  TSimProtocolSetup protocol;
  bool bootLoader = false;
  TSimBootSetup boot;
  QString bootImage;
  // Returns the argument after option i and moves i onto it, so the loop skips the value. Fails if
  // the option is the last argument.
  const auto value = [&](int &i) {
    if (i + 1 >= args.size()) Fail(args[i] + u" needs a value"_s);
    return args[++i];
  };
  // Accepts only a non-negative int. After value() has moved i, args[i - 1] is the option itself,
  // so "--baud x" fails with: --baud needs a number, not "x".
  const auto number = [&](int &i) {
    bool ok = false;
    const QString v = value(i);
    const int n = v.toInt(&ok);
    if (!ok || n < 0) Fail(u"%1 needs a number, not \"%2\""_s.arg(args[i - 1], v));
    return n;
  };
  // Options come in any order, and a repeated option overwrites the earlier one. The exceptions
  // are --fault, --chunk, --file, --protocol-fault and --boot-fault, which add to what came
  // before.
  for (int i = 0; i < args.size(); ++i) {
    const QString a = args[i];
    if (a == u"--help"_s || a == u"-h"_s) {
      std::fputs(kHelp, stdout);
      return 0;
    } else if (a == u"--tcp"_s) {
      tcpPort = number(i);
      // number() already rules out negatives. The upper bound keeps the later quint16 conversion
      // from wrapping.
      if (tcpPort > 65535) Fail(u"--tcp needs a port from 0 to 65535"_s);
    } else if (a == u"--pty"_s)
      pty = true;
    else if (a == u"--link"_s)
      link = value(i);
    else if (a == u"--profile"_s)
      profileName = value(i);
    else if (a == u"--profiles"_s)
      profiles = value(i);
    else if (a == u"--catalog"_s)
      catalog = value(i);
    else if (a == u"--stream"_s)
      stream = true;
    else if (a == u"--free-run"_s)
      freeRun = true;
    else if (a == u"--journal"_s)
      journal = true;
    else if (a == u"--hold-rest"_s) {
      const QString v = value(i);
      // "200-500" gives min 200 and max 500, and "300" gives 300 for both. "500-200" fails on max
      // < min, "1-2-3" fails on three parts, and "-5" splits into "" and "5", whose empty first
      // part does not parse.
      const QStringList range = v.split(u'-');
      bool ok = range.size() <= 2, okMax = true;
      holdRestMin = range.value(0).toInt(&ok);
      holdRestMax = range.size() > 1 ? range[1].toInt(&okMax) : holdRestMin;
      if (!ok || !okMax || range.size() > 2 || holdRestMin < 0 || holdRestMax < holdRestMin)
        Fail(u"--hold-rest needs MIN[-MAX] in ms, not \"%1\""_s.arg(v));
      holdRest = true;
    }
    else if (a == u"--list"_s)
      list = true;
    else if (a == u"--download"_s)
      downloadExec = value(i);
    else if (a == u"--corrupt"_s)
      corrupt = number(i);
    else if (a == u"--sender-delay"_s)
      senderDelay = number(i);
    else if (a == u"--sender-pty"_s)
      senderPty = true;
    else if (a == u"--sender-hold"_s)
      senderHold = number(i);
    else if (a == u"--queue-commands"_s)
      queueCommands = true;
    else if (a == u"--quiet-download"_s)
      quietDownload = true;
    else if (a == u"--keep-input"_s)
      keepInput = true;
    else if (a == u"--after-sender"_s) {
      // "late:800" gives "late" with 800 ms. "prompt" keeps the 1500 default. args[i] in the
      // message is the value, because value() has moved i onto it.
      const QStringList v = value(i).split(u':');
      afterSender = v[0].toLower();
      bool ok = true;
      if (v.size() > 1) afterSenderMs = v[1].toInt(&ok);
      if (!ok || afterSenderMs < 0 || !QStringList{u"nothing"_s, u"prompt"_s, u"late"_s}.contains(afterSender))
        Fail(u"--after-sender needs nothing, prompt or late[:MS], not \"%1\""_s.arg(args[i]));
    }
    else if (a == u"--sender-gather"_s)
      senderGather = number(i);
    else if (a == u"--between-files"_s) {
      const QString v = value(i);
      const qsizetype colon = v.indexOf(u':');
      bool ok = false;
      // With no colon, colon is -1 and left() returns the whole string. So "500" means 500 ms with
      // no text, and "500:\r\nNEXT" means 500 ms with the escaped text decoded to bytes.
      betweenFilesMs = v.left(colon).toInt(&ok);
      if (!ok || betweenFilesMs < 0) Fail(u"--between-files needs MS[:TEXT], not \"%1\""_s.arg(v));
      betweenFiles = colon < 0 ? QByteArray() : DecodeSimEscapes(v.mid(colon + 1)).toLatin1();
    } else if (a == u"--cut-after"_s)
      cutAfter = number(i);
    else if (a == u"--baud"_s)
      baud = number(i);
    else if (a == u"--burst"_s)
      burst = number(i);
    else if (a == u"--fault"_s) {
      TSimFault f;
      const QString name = value(i);
      if (!SimFaultFromName(name, f)) Fail(u"Unknown fault \"%1\"; faults: %2"_s.arg(name, FaultList()));
      faults << f;
    } else if (a == u"--chunk"_s) {
      // "--chunk 2,5,1" appends the sizes 2, 5 and 1, which are used in turn. A zero, a negative
      // or a non-number in any position stops the program.
      for (const QString &s : value(i).split(u',')) {
        bool ok = false;
        const int n = s.toInt(&ok);
        if (!ok || n <= 0) Fail(u"--chunk needs sizes above 0, not \"%1\""_s.arg(s));
        chunking.Sizes << n;
      }
    } else if (a == u"--chunk-random"_s)
      chunking.RandomMax = number(i);
    else if (a == u"--chunk-gap"_s)
      chunking.GapMs = number(i);
    else if (a == u"--seed"_s)
      chunking.Seed = uint32_t(number(i));
    else if (a == u"--protocol"_s)
      protocolName = value(i);
    else if (a == u"--memory"_s)
      memoryDir = value(i);
    else if (a == u"--command"_s)
      protocol.Command = DecodeSimEscapes(value(i)).toLatin1();
    else if (a == u"--file"_s) {
      const QString v = value(i);
      // "data.bin@3" gives the path data.bin with number 3. The @ only counts when it is not the
      // first character. Without it, the number is the count of files so far plus one: 1, 2, 3.
      const qsizetype at = v.lastIndexOf(u'@');
      QFile f(at > 0 ? v.left(at) : v);
      if (!f.open(QIODevice::ReadOnly)) Fail(u"Cannot read %1: %2"_s.arg(f.fileName(), f.errorString()));
      protocol.Files << TSimDownloadFile{at > 0 ? v.mid(at + 1).toInt() : int(protocol.Files.size()) + 1, f.readAll()};
    } else if (a == u"--protocol-fault"_s) {
      TSimProtocolFault f;
      // args[i] is the fault's name here, because value() has already moved i onto it.
      if (!SimProtocolFaultFromName(value(i), f)) Fail(u"Unknown download fault \"%1\""_s.arg(args[i]));
      protocol.Add(f);
    } else if (a == u"--fault-at"_s) {
      // "2,5" strikes file 2 at block 5. A missing part reads as 0, so "3" gives file 3 and block
      // 0.
      const QStringList fb = value(i).split(u',');
      protocol.FaultFile = fb.value(0).toInt();
      protocol.FaultAt = fb.value(1).toInt();
    } else if (a == u"--boot-loader"_s)
      bootLoader = true;
    else if (a == u"--boot-fault"_s) {
      TSimBootFault f;
      if (!SimBootFaultFromName(value(i), f)) Fail(u"Unknown boot loader fault \"%1\""_s.arg(args[i]));
      boot.Add(f);
    } else if (a == u"--boot-reject"_s)
      boot.RejectRecord = number(i);
    else if (a == u"--boot-image"_s)
      bootImage = value(i);
    else
      Fail(u"Unknown argument \"%1\" (see --help)"_s.arg(a));
  }
  // Handled only after every argument is read, so --profiles counts wherever it appears. The
  // program exits before --tcp or --pty is required.
  if (list) {
    Say(u"Profiles: "_s + SimProfileNames(profiles).join(u", "_s));
    Say(u"Faults: "_s + FaultList());
    QStringList download;
    for (TSimProtocolFault f : AllSimProtocolFaults)
      download << SimProtocolFaultName(f);
    Say(u"Download faults: "_s + download.join(u", "_s));
    return 0;
  }
  // (tcpPort >= 0) is true exactly when --tcp was given. Equality with pty catches both "neither
  // given" and "both given".
  if ((tcpPort >= 0) == pty) Fail(u"Give one of --tcp PORT or --pty (see --help)"_s);
  if (!link.isEmpty() && !pty) Fail(u"--link goes with --pty"_s);
  if (holdRest && freeRun) Fail(u"--hold-rest needs a line that holds nothing while no peer listens: not with --free-run"_s);

  TSimProfile profile;
  QString error;
  // Empty profiles and catalog strings leave the choice of files to LoadSimProfile.
  if (!LoadSimProfile(profileName, profile, error, profiles, catalog)) Fail(error);
  // Turns the profile's "Download" command into an Exec of the program. The program is split on
  // single blanks, so no argument can contain a blank. This happens before the instrument is built
  // from the profile.
  if (!downloadExec.isEmpty()) {
    TSimCommand *cmd = profile.FindCommand(u"Download"_s);
    if (!cmd) Fail(u"Profile \"%1\" has no command named \"Download\""_s.arg(profile.Name));
    cmd->Action = u"Exec"_s;
    cmd->Exec = downloadExec.split(u' ', Qt::SkipEmptyParts);
  }
  TSimInstrument sim(profile);
  std::shared_ptr<TSimFamilies> families;
  // The families object is held here until main returns.
  if (!AddSimFamilies(sim, profile.Families, families, error)) Fail(error);
  // Faults from --fault are switched on before the server starts, so the first peer already meets
  // them.
  for (TSimFault f : faults)
    sim.SetFault(f);
  sim.SetChunking(chunking);
  sim.FreeRunning = freeRun;
  sim.HoldRest = holdRest;
  sim.HoldRestMinMs = uint64_t(holdRestMin);
  sim.HoldRestMaxMs = uint64_t(holdRestMax);
  sim.KeepJournal = journal;
  std::shared_ptr<TSimProtocol> download;
  std::shared_ptr<TSimMemory> memory;
  if (!memoryDir.isEmpty()) {
    if (!QFileInfo(memoryDir).isDir()) Fail(u"No such folder: "_s + memoryDir);
    // the profile's own list form and protocol, unless the command line names a protocol
    if (!InstallSimProfileMemory(sim, memory, error)) Fail(error);
    // Without a memory from the profile, the kind defaults to Kmodem. A --protocol name overrides
    // either one.
    TSimProtocolKind kind = memory ? memory->Kind : TSimProtocolKind::Kmodem;
    if (!protocolName.isEmpty() && !SimProtocolKindFromName(protocolName, kind))
      Fail(u"Unknown protocol \"%1\""_s.arg(protocolName));
    // Installs a memory with byte-list form when the profile gave none. Otherwise only the kind
    // changes on the profile's memory.
    if (!memory)
      memory = TSimMemory::Install(sim, TSimListForm::Bytes, kind);
    else
      memory->Kind = kind;
    memory->Faults = protocol; // --protocol-fault and --fault-at strike the memory's downloads
    const QDir root(memoryDir);
    // Walks every file under DIR, including subfolders. The relative paths are sorted, so the
    // files are numbered in the same order on every run.
    QDirIterator it(memoryDir, QDir::Files, QDirIterator::Subdirectories);
    QStringList names;
    while (it.hasNext())
      names << root.relativeFilePath(it.next());
    names.sort();
    for (const QString &name : names) {
      QFile f(root.filePath(name));
      if (!f.open(QIODevice::ReadOnly)) Fail(u"Cannot read %1: %2"_s.arg(f.fileName(), f.errorString()));
      // "sub/day/a.bin" is stored as "sub\day\a.bin", dated by the file's modification time. One
      // file in a subfolder is enough to switch on folders.
      memory->Add(QString(name).replace(u'/', u'\\'), f.readAll(), QDateTimeToDateTime(QFileInfo(f).lastModified()));
      if (name.contains(u'/')) memory->Folders = true;
    }
    // an outside sender serves the memory's download instead
    if (TSimCommand *cmd = sim.MutableProfile().FindCommand(u"#027"_s); cmd && !downloadExec.isEmpty()) {
      cmd->Action = u"Exec"_s;
      cmd->Exec = downloadExec.split(u' ', Qt::SkipEmptyParts);
    }
  } else if (!protocolName.isEmpty()) {
    TSimProtocolKind kind;
    if (!SimProtocolKindFromName(protocolName, kind)) Fail(u"Unknown protocol \"%1\""_s.arg(protocolName));
    // Without a memory, a protocol needs the command that triggers it.
    if (protocol.Command.isEmpty()) Fail(u"--protocol needs --command"_s);
    // Held here until main returns, as is the memory.
    download = TSimProtocol::Install(sim, kind, protocol);
  }

  std::shared_ptr<TSimBootLoader> loader;
  if (bootLoader) {
    loader = TSimBootLoader::Install(sim, boot);
    // Captures loader and bootImage by reference. Both are locals of main that outlive app.exec().
    // A failed open or short write is reported but does not stop the simulator.
    loader->OnFlashed = [&] {
      Say(u"Boot loader: %1 bytes written"_s.arg(loader->Image().size()));
      if (bootImage.isEmpty()) return;
      QFile f(bootImage);
      if (!f.open(QIODevice::WriteOnly) || f.write(loader->Image()) != loader->Image().size())
        Say(u"Cannot write %1: %2"_s.arg(bootImage, f.errorString()));
    };
  }

  // The port is below 65536 here, so the quint16 conversion keeps it intact.
  std::unique_ptr<TSimServer> server;
  if (pty)
    server = std::make_unique<TSimPtyServer>(sim, link);
  else
    server = std::make_unique<TSimTcpServer>(sim, quint16(tcpPort));
  server->Burst = burst;
  server->CorruptRate = corrupt;
  server->SenderPty = senderPty;
  server->SenderHoldMs = senderHold;
  server->QueueCommands = queueCommands;
  server->KeepInput = keepInput;
  server->AfterSender = afterSender;
  server->AfterSenderMs = afterSenderMs;
  server->GatherMs = senderGather;
  server->BetweenFiles = betweenFiles;
  server->BetweenFilesMs = betweenFilesMs;
  // Stored on the instrument, where the quiet-download handler reads it when it schedules the
  // sender.
  sim.SenderDelayMs = uint64_t(senderDelay);
  // Replaces the Exec action. The command gets no reply and no prompt. Instead, %ARGS% is filled
  // into each argument, the server is told a sender is due, and the start is scheduled
  // SenderDelayMs later. exec is captured by copy because the handler's local goes away before the
  // timer fires.
  if (quietDownload)
    sim.SetHandler(u"Exec"_s, [&server](TSimInstrument &S, const TSimCommand &C, const QString &Args) {
      QStringList exec = C.Exec;
      for (QString &a : exec)
        a.replace(u"%ARGS%"_s, Args);
      server->SenderDue();
      S.At(Clock().Milliseconds() + S.SenderDelayMs, [&S, exec] {
        QString error;
        if (S.OnStartExternal) S.OnStartExternal(exec, error);
      });
    });
  // The same --seed that drives chunking also drives --corrupt.
  server->CorruptSeed = chunking.Seed;
  server->CutAfter = cutAfter;
  server->Baud = baud;
  // Server announcements, such as the device path of a pty, go to stdout line by line.
  QObject::connect(server.get(), &TSimServer::Announce, &Say);
  if (!server->Start(error)) Fail(error);
  // Streaming starts only once the server has started.
  if (stream) sim.StartStream();

  // control lines on standard input; its end leaves the simulator running (as under nohup)
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  // Holds a line that arrives over several reads until its newline comes.
  QByteArray pending;
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buf[1024];
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    // On end of file or error, the notifier is switched off so it stops firing. The simulator
    // keeps running.
    if (n <= 0) {
      input.setEnabled(false);
      return;
    }
    pending.append(buf, n);
    // Runs every complete line in the buffer and keeps the unfinished rest for the next read.
    for (qsizetype nl; (nl = pending.indexOf('\n')) >= 0;) {
      Control(*server, QString::fromLocal8Bit(pending.left(nl)));
      pending.remove(0, nl + 1);
    }
  });
  return app.exec();
}
