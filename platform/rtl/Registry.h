#pragma once
// The per-user "registry": one file of typed values under key paths such as
// "Software\Kestrane\Ports\TCPIP\Connections", shared live by both programs. Every change is
// written through to disk under a lock file, after reading again what the other program wrote;
// every read first picks up a newer file. Names ignore ASCII case and keep the first writer's
// spelling. A damaged file is reported, set aside and replaced by an empty store.
#include "IniFiles.h"

// The folder of the per-user settings files: the environment variable KESTRANE_CONFIG_DIR
// when set, else "Kestrane" in the XDG config folder; SetSettingsFolder overrides both
// (an empty folder goes back to them).
QString SettingsFolder();
void SetSettingsFolder(const QString &Folder);

class TRegistryStore; // the parsed file, private to the unit
class QLockFile;

struct stat;
// A file's identity, size and times, as stat gave them; another program's write changes it.
QString StampOf(const struct stat &St);

// The lock beside a file that several programs change ("<file>.lock"): one program holds it at a
// time. Waiting is fair: a program kept waiting leaves a note beside it ("<file>.wait"), and a
// program about to take the lock lets a noted waiter go first (for a second at most), so one
// program writing all the time cannot starve another.
class TFileLock {
public:
  explicit TFileLock(const QString &File);
  ~TFileLock();
  TFileLock(const TFileLock &) = delete;
  TFileLock &operator=(const TFileLock &) = delete;
  // Takes the lock, waiting up to WaitMs for another program: false when another program held
  // it all that time (Fault() empty) or when no lock file can be made (Fault() says why: a
  // folder in its place, a read-only folder, a full disk).
  bool Lock(int WaitMs);
  void Unlock();
  const QString &Fault() const { return FFault; }
  QString LockFileName() const;
  // The program holding the lock ("quillet, process 123"), when it can be told.
  QString Holder() const;

private:
  QString FFile;
  std::unique_ptr<QLockFile> FLockFile;
  QString FFault;
  bool FHeld = false;
};

// The registry opened at a key path, as an INI file whose sections are sub-key paths below it
// ("Ports\TCPIP" is the key "<root>\Ports\TCPIP"; an empty section is the root key).
// FileName() is the root key path. Strings, integers and floats keep their type; a read
// converts between them where the text allows, else gives the default.
class TRegistryIniFile : public TCustomIniFile {
public:
  // StoreFile empty: "registry.ini" in SettingsFolder().
  explicit TRegistryIniFile(const QString &RootKey, const QString &StoreFile = QString());
  ~TRegistryIniFile() override;
  // A store that lives in memory only, for a session whose settings file cannot be read:
  // every value starts at its default and nothing reaches the disk.
  static std::unique_ptr<TRegistryIniFile> InMemory(const QString &RootKey);
  const QString &StoreFileName() const { return FStoreFile; } // empty for a store in memory
  // Whether changes can reach the settings file: saHeld when another program held its lock
  // all through WaitMs (Why then names that program when it can be told), saReadOnly when no
  // lock file can be made (Why then gives the reason: a folder in its place, a read-only
  // folder, a full disk) or the store keeps its changes in memory.
  enum TAccess { saWritable, saHeld, saReadOnly };
  TAccess Access(int WaitMs, QString *Why = nullptr);
  // From now on changes stay in memory: what was read is kept, nothing reaches the disk.
  void KeepInMemory();
  bool KeptInMemory() const { return FMemoryOnly; }

  QString ReadString(const QString &Section, const QString &Ident, const QString &Default) const override;
  void WriteString(const QString &Section, const QString &Ident, const QString &Value) override;
  int ReadInteger(const QString &Section, const QString &Ident, int Default) const override;
  void WriteInteger(const QString &Section, const QString &Ident, int Value) override;
  bool ReadBool(const QString &Section, const QString &Ident, bool Default) const override;
  void WriteBool(const QString &Section, const QString &Ident, bool Value) override;
  double ReadFloat(const QString &Section, const QString &Ident, double Default) const override;
  void WriteFloat(const QString &Section, const QString &Ident, double Value) override;

  void ReadSection(const QString &Section, TStrings &Strings) const override; // value names
  void ReadSections(TStrings &Strings) const override;                        // sub-keys of the root
  void ReadSectionValues(const QString &Section, TStrings &Strings) const override;
  bool SectionExists(const QString &Section) const override; // the key or a sub-key of it
  bool ValueExists(const QString &Section, const QString &Ident) const override;
  void EraseSection(const QString &Section) override;                    // the key with its sub-keys
  void DeleteKey(const QString &Section, const QString &Ident) override; // one value
  void UpdateFile() override {}                                          // every change is on disk

  // Changes between BeginUpdate and the matching EndUpdate reach the disk together at
  // EndUpdate, under one hold of the lock, so the other program sees all of them or none.
  void BeginUpdate();
  void EndUpdate();

  // How long a change waits for the other program before it fails (10 s; tests shorten it).
  static void SetLockWait(int Milliseconds);
  static int LockWait();

private:
  enum TValueType { vtString, vtInteger, vtFloat };
  QString FullKey(const QString &Section) const;
  void Refresh() const; // reads the file again when it changed on disk
  void Load() const;    // reads the file; a damaged one is set aside
  void Change(const std::function<bool(TRegistryStore &)> &Apply);
  void Lock(int WaitMs = -1); // -1: LockWait()
  void Unlock();
  void Save();
  bool FindValue(const QString &Section, const QString &Ident, TValueType &Type, QString &Text) const;
  void WriteValue(const QString &Section, const QString &Ident, TValueType Type, const QString &Text);

  struct TMemoryOnly {};
  TRegistryIniFile(const QString &RootKey, TMemoryOnly);

  QString FStoreFile;
  bool FMemoryOnly = false;
  std::unique_ptr<TRegistryStore> FStore;
  mutable QString FStamp; // identity, size and times of the file as last read or written
  int FUpdateCount = 0;
  bool FDirty = false;
  struct TLock;
  std::unique_ptr<TLock> FLock;
};

// Batches the changes of a block when Ini is a TRegistryIniFile; does nothing otherwise.
class TIniUpdate {
public:
  explicit TIniUpdate(TCustomIniFile *Ini);
  ~TIniUpdate() noexcept(false);
  TIniUpdate(const TIniUpdate &) = delete;
  TIniUpdate &operator=(const TIniUpdate &) = delete;

private:
  TRegistryIniFile *FRegistry;
};
