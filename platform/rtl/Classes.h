#pragma once
// String lists with the platform's semantics: objects beside the strings, name=value lines,
// comma and delimited text, update counting with change events, and a sorted list with
// duplicates handling. Subclasses hook in through the virtual operations.
#include "rtlBase.h"
#include <QStringList>
#include <functional>
#include <vector>

enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStrings : public TObject {
public:
  TStrings() = default;
  TStrings(const TStrings &) = delete;
  TStrings &operator=(const TStrings &) = delete;

  int Count() const { return GetCount(); }
  QString Strings(int Index) const { return Get(Index); }
  void SetStrings(int Index, const QString &S) { Put(Index, S); }
  TObject *Objects(int Index) const { return GetObject(Index); }
  void SetObjects(int Index, TObject *AObject) { PutObject(Index, AObject); }

  virtual int Add(const QString &S);
  virtual int AddObject(const QString &S, TObject *AObject);
  void Append(const QString &S) { Add(S); }
  virtual void AddStrings(const TStrings &Strings);
  void AddStrings(const QStringList &Strings);
  // The list becomes Strings, inside one update (so OnChange runs once).
  void SetStrings(const QStringList &Strings);
  // Copies the strings, objects and the text settings (separators, quote, line break).
  virtual void Assign(const TStrings &Source);
  void BeginUpdate();
  void EndUpdate();
  virtual void Clear() = 0;
  virtual void Delete(int Index) = 0;
  virtual void Insert(int Index, const QString &S) = 0;
  virtual void InsertObject(int Index, const QString &S, TObject *AObject);
  virtual void Exchange(int Index1, int Index2);
  virtual void Move(int CurIndex, int NewIndex);
  bool Equals(const TStrings &Strings) const; // same strings in the same order, case counts
  virtual int IndexOf(const QString &S) const;
  virtual int IndexOfName(const QString &Name) const;
  int IndexOfObject(const TObject *AObject) const;

  // name=value lines; a line without the separator has no name and no value
  QString Names(int Index) const;
  QString Values(const QString &Name) const;
  void SetValues(const QString &Name, const QString &Value); // "" deletes the line
  QString ValueFromIndex(int Index) const;
  QChar NameValueSeparator() const { return FNameValueSeparator; }
  void SetNameValueSeparator(QChar C) { FNameValueSeparator = C; }

  // Lines end with LineBreak on write; CR LF, LF or CR end a line on read.
  QString Text() const;
  virtual void SetText(const QString &Value);
  QString LineBreak() const { return FLineBreak; }
  void SetLineBreak(const QString &Value) { FLineBreak = Value; }

  QString CommaText() const;
  void SetCommaText(const QString &Value);
  QString DelimitedText() const;
  void SetDelimitedText(const QString &Value);
  QChar Delimiter() const { return FDelimiter; }
  void SetDelimiter(QChar C) { FDelimiter = C; }
  QChar QuoteChar() const { return FQuoteChar; }
  void SetQuoteChar(QChar C) { FQuoteChar = C; }
  bool StrictDelimiter() const { return FStrictDelimiter; }
  void SetStrictDelimiter(bool Value) { FStrictDelimiter = Value; }

  // Windows-1252 unless the file starts with a UTF-8 byte order mark. Saving writes
  // Windows-1252 again, or UTF-8 with a mark when the list was read so or holds a character
  // that has no Windows-1252 byte. The old file is replaced only once the new one is complete.
  virtual void LoadFromFile(const QString &FileName);
  virtual void SaveToFile(const QString &FileName) const;

  QStringList ToStringList() const;

protected:
  virtual QString Get(int Index) const = 0;
  virtual int GetCount() const = 0;
  virtual TObject *GetObject(int) const { return nullptr; }
  virtual void Put(int Index, const QString &S);
  virtual void PutObject(int, TObject *) {}
  virtual void SetUpdateState(bool) {}
  virtual int CompareStrings(const QString &S1, const QString &S2) const { return CompareText(S1, S2); }
  int UpdateCount() const { return FUpdateCount; }
  [[noreturn]] static void Error(const QString &Msg, int Data);

private:
  QString DelimitedTextWith(QChar Delim, QChar Quote, bool Strict) const;
  void SetDelimitedTextWith(const QString &Value, QChar Delim, QChar Quote, bool Strict);

  int FUpdateCount = 0;
  QChar FNameValueSeparator = u'=';
  QChar FDelimiter = u',';
  QChar FQuoteChar = u'"';
  bool FStrictDelimiter = false;
  bool FWriteUtf8 = false;
  QString FLineBreak = QStringLiteral("\r\n");
};

class TStringList;
// <0, 0 or >0 for the items at Index1 and Index2 of List.
using TStringListSortCompare = std::function<int(TStringList &List, int Index1, int Index2)>;

class TStringList : public TStrings {
public:
  explicit TStringList(bool AOwnsObjects = false) : FOwnsObjects(AOwnsObjects) {}
  ~TStringList() override;

  int AddObject(const QString &S, TObject *AObject) override;
  // Also copies Sorted, Duplicates and CaseSensitive from another TStringList.
  void Assign(const TStrings &Source) override;
  void Clear() override;
  void Delete(int Index) override;
  void Insert(int Index, const QString &S) override;
  void InsertObject(int Index, const QString &S, TObject *AObject) override;
  void Exchange(int Index1, int Index2) override;
  void Move(int CurIndex, int NewIndex) override;
  int IndexOf(const QString &S) const override;
  // Binary search of a sorted list: true when S is there; Index is its first position or
  // where it would be inserted.
  virtual bool Find(const QString &S, int &Index) const;
  virtual void Sort();
  virtual void CustomSort(const TStringListSortCompare &Compare);

  bool Sorted() const { return FSorted; }
  void SetSorted(bool Value);
  TDuplicates Duplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates Value) { FDuplicates = Value; }
  bool CaseSensitive() const { return FCaseSensitive; }
  // S as a hash key that two strings share exactly when CompareStrings finds them equal.
  QString CompareKey(const QString &S) const;
  void SetCaseSensitive(bool Value);
  // An owning list deletes the object of every line it deletes, clears or is destroyed with.
  bool OwnsObjects() const { return FOwnsObjects; }
  void SetOwnsObjects(bool Value) { FOwnsObjects = Value; }
  const TNotifyEvent &OnChange() const { return FOnChange; }
  void SetOnChange(TNotifyEvent Value) { FOnChange = std::move(Value); }
  const TNotifyEvent &OnChanging() const { return FOnChanging; }
  void SetOnChanging(TNotifyEvent Value) { FOnChanging = std::move(Value); }

protected:
  QString Get(int Index) const override;
  int GetCount() const override { return int(FList.size()); }
  TObject *GetObject(int Index) const override;
  void Put(int Index, const QString &S) override;
  void PutObject(int Index, TObject *AObject) override; // never deletes the old object
  void SetUpdateState(bool Updating) override;
  int CompareStrings(const QString &S1, const QString &S2) const override;
  // Every insertion (Add, AddObject, Insert, InsertObject) ends here.
  virtual void InsertItem(int Index, const QString &S, TObject *AObject);
  virtual void Changed();
  virtual void Changing();

private:
  struct TStringItem {
    QString FString;
    TObject *FObject = nullptr;
  };
  void CheckIndex(int Index) const;
  void QuickSort(int L, int R, const TStringListSortCompare &Compare);

  std::vector<TStringItem> FList;
  bool FSorted = false;
  TDuplicates FDuplicates = dupIgnore;
  bool FCaseSensitive = false;
  bool FOwnsObjects = false;
  TNotifyEvent FOnChange;
  TNotifyEvent FOnChanging;
};
