#pragma once
// The simulated instrument's memory: files in folders (the loggers keep one folder per day,
// "\YYYYMM\DD\"), listed in one of the line forms the loggers use, with a change-folder, a
// delete, a clear and a download command that serves the file asked for with one of the maker's
// protocols. Installed on a TSimInstrument, it adds its commands to the profile.
#include "SimProtocols.h"
#include <memory>

enum class TSimListForm {
  Bytes,      // name TAB DD/MM/YYYY HH:NN:SS [size BYTES]
  Slash,      // name TAB description TAB DD/MM/YYYY HH:NN:SS TAB size
  CorvaSlash, // n TAB YYYY/MM/DD TAB HH:NN:SS TAB size or <DIR> TAB name TAB description
  FileTable,  // NAME06 FILE_TABLE[n] = size
};

struct TSimMemoryFile {
  QString Folder; // "" for the root, else "202401\15" (no "\" at the ends)
  QString Name;
  TDateTime Date = 0;
  QByteArray Data;
  QString Description;
};

// The memory's commands: List "#060", ChDir "#061", Delete "#062" ("#062;name"), Clear "#040",
// Download "#027;name" (the name as listed). Binary and Kmodem serve the download after the
// command; QHTJWC leaves the prompt on CAN, answers the wake-up, then the command and requests.
class TSimMemory {
public:
  TSimMemory(TSimInstrument &Sim, TSimListForm Form, TSimProtocolKind Kind);
  static std::shared_ptr<TSimMemory> Install(TSimInstrument &Sim, TSimListForm Form,
                                             TSimProtocolKind Kind = TSimProtocolKind::Binary);

  TSimListForm Form;
  TSimProtocolKind Kind;
  QList<TSimMemoryFile> Files;
  QString Cwd;              // the current folder, as Folder above
  bool Folders = false;     // listings begin with "DIR:\<folder>\" and show sub-folders
  QStringList EmptyFolders; // folders that hold no file, as Folder above (a day whose casts were deleted)
  QStringList ExtraLines;   // written into every listing after the files (hostile names...)
  bool Terminated = true;   // the listing ends with the prompt
  // The listing (its prompt included) goes out in two pieces: its first PauseAt bytes, the rest
  // PauseMs later, as from an instrument that stops mid-list.
  qsizetype PauseAt = -1;
  int PauseMs = 0;
  QList<int> FailDownloads; // downloads (counted from 1) that stop halfway
  TSimProtocolSetup Faults; // download faults (and where they strike) for every download
  // Profiles still to be logged: each Run puts the next one's files into the memory.
  QList<QList<TSimMemoryFile>> Casts;

  // what it was asked
  int Lists = 0, Clears = 0, Downloads = 0;
  QStringList Deleted, Requested, ChDirs;

  // A path "202401\15\NAME" or "NAME".
  void Add(const QString &Path, const QByteArray &Data, TDateTime Date, const QString &Description = QString());
  // The size the listing gives: the binary capture completes on one byte more than it is told,
  // counted from its marker line on.
  int ListedSize(const TSimMemoryFile &File) const;
  // What a download writes into the ".bin" file.
  QByteArray Served(const TSimMemoryFile &File) const;
  QByteArray ListText() const;

  // The file's number in its folder, from 1: the loggers' own numbering.
  int Number(const TSimMemoryFile &File) const;

private:
  QList<TSimDownloadFile> Numbered() const; // the files of the current folder
  TSimProtocolSetup Setup(const QByteArray &Command, QList<TSimDownloadFile> Served, int Download) const;
  static void ServeRequests(const std::weak_ptr<TSimMemory> &Self, TSimInstrument &S);
  void List(TSimInstrument &S);
  void Download(TSimInstrument &S, const QString &Args);
  TSimInstrument &FSim;
  std::shared_ptr<TSimProtocol> FProtocol;
};

// The memory a profile describes (its ListForm, Protocol and Folders), empty; null when the
// profile names no protocol. False with Error for a form or protocol it does not know.
bool InstallSimProfileMemory(TSimInstrument &Sim, std::shared_ptr<TSimMemory> &Memory, QString &Error);
