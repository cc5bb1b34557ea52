#pragma once
// INI files with Windows semantics: sections and keys ignore ASCII case, the first section and
// the first key of a name win, lines starting with ";" are comments, blanks around keys and
// values are dropped, and there are no escapes. Every other line of the file (comments, blank
// lines, lines without "=") is kept as it was when the file is written back.
#include "Classes.h"
#include <memory>

class TCustomIniFile : public TObject {
public:
  explicit TCustomIniFile(const QString &AFileName) : FFileName(AFileName) {}
  TCustomIniFile(const TCustomIniFile &) = delete;
  TCustomIniFile &operator=(const TCustomIniFile &) = delete;
  const QString &FileName() const { return FFileName; }

  virtual QString ReadString(const QString &Section, const QString &Ident, const QString &Default) const = 0;
  virtual void WriteString(const QString &Section, const QString &Ident, const QString &Value) = 0;
  // Decimal, or hexadecimal after "$" or "0x"; Default when the value is no integer.
  virtual int ReadInteger(const QString &Section, const QString &Ident, int Default) const;
  virtual void WriteInteger(const QString &Section, const QString &Ident, int Value);
  // Written "1" or "0"; any integer other than 0 reads true, a value that is no integer gives Default.
  virtual bool ReadBool(const QString &Section, const QString &Ident, bool Default) const;
  virtual void WriteBool(const QString &Section, const QString &Ident, bool Value);
  // Written with "." whatever the format settings; read with "." or ",".
  virtual double ReadFloat(const QString &Section, const QString &Ident, double Default) const;
  virtual void WriteFloat(const QString &Section, const QString &Ident, double Value);

  // Strings is cleared and receives the key names of the section, in file order.
  virtual void ReadSection(const QString &Section, TStrings &Strings) const = 0;
  // Strings is cleared and receives every section name once, in file order.
  virtual void ReadSections(TStrings &Strings) const = 0;
  // Strings is cleared and receives every key of the section as "name=value", in file order.
  virtual void ReadSectionValues(const QString &Section, TStrings &Strings) const = 0;
  virtual bool SectionExists(const QString &Section) const = 0;
  virtual bool ValueExists(const QString &Section, const QString &Ident) const = 0;
  virtual void EraseSection(const QString &Section) = 0;
  virtual void DeleteKey(const QString &Section, const QString &Ident) = 0;
  virtual void UpdateFile() = 0;

private:
  QString FFileName;
};

class TIniContent; // the parsed file, private to the unit

// The whole file in memory; UpdateFile writes it. Read as Windows-1252 unless it starts with a
// UTF-8 byte order mark; written back the same way with CR LF, or as UTF-8 with a mark once it
// holds a character that Windows-1252 has no byte for. A missing file reads as empty; a file that
// exists but cannot be read raises EFOpenError. UpdateFile writes a complete new file and then
// renames it over the old one, so a failed write (EWriteError naming the file) leaves the old
// file as it was. An empty FileName gives a store in memory only.
class TMemIniFile : public TCustomIniFile {
public:
  explicit TMemIniFile(const QString &AFileName);
  ~TMemIniFile() override;

  QString ReadString(const QString &Section, const QString &Ident, const QString &Default) const override;
  void WriteString(const QString &Section, const QString &Ident, const QString &Value) override;
  void ReadSection(const QString &Section, TStrings &Strings) const override;
  void ReadSections(TStrings &Strings) const override;
  void ReadSectionValues(const QString &Section, TStrings &Strings) const override;
  bool SectionExists(const QString &Section) const override;
  bool ValueExists(const QString &Section, const QString &Ident) const override;
  void EraseSection(const QString &Section) override;
  void DeleteKey(const QString &Section, const QString &Ident) override;
  void UpdateFile() override;
  void Clear(); // forgets every section; the file changes at the next UpdateFile

protected:
  virtual void BeforeRead() const {}
  virtual void AfterWrite() {}
  void Reload() const;
  std::unique_ptr<TIniContent> FContent;
};

// The same store, written through to disk on every change, and read again before an access
// when the file changed on disk since (another program wrote it).
class TIniFile : public TMemIniFile {
public:
  explicit TIniFile(const QString &AFileName);
  void UpdateFile() override;

protected:
  void BeforeRead() const override;
  void AfterWrite() override;

private:
  void Stamp() const;
  mutable QString FStamp; // size and time of the file as last read or written
};
