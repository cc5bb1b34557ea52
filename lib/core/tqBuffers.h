#pragma once
// The most recent bytes received from an instrument, with an index of their text lines,
// a line rate and a multicast receive event.
#include "Classes.h"
#include "Component.h"
#include "tqEvents.h"
#include <QByteArray>
#include <cstdint>
#include <memory>
#include <vector>

constexpr int BufferSize = 65536;
constexpr int BufferMaxCount = 65535;

struct TtqBufferLine {
  int Start = 0;
  int Length = 0;        // without the end-of-line byte
  uint8_t EOL = 0;       // CR, LF, NUL or SOH; 0 while open
  uint32_t Received = 0; // tick when opened
};

using TBufferEvent = TEvent<TObject *, const QByteArray &>;
class TBufferEvents : public TTypedEvents<TObject *, const QByteArray &> {};

class TtqBuffer : public TComponent {
public:
  explicit TtqBuffer(TComponent *AOwner = nullptr);
  ~TtqBuffer() override;

  virtual void Clear();
  virtual void Add(const QByteArray &Value);
  // Appends Value with CR LF (trailing line ends removed first); the index of the entry the CR opened.
  int AddLine(const QString &Value);

  bool Binary() const { return FBinary; }
  void SetBinary(bool value);
  // Backspaces kept as bytes of their line instead of erasing the character before them: the
  // record of every byte a hex view shows.
  bool KeepBackspaces() const { return FKeepBackspaces; }
  void SetKeepBackspaces(bool value) { FKeepBackspaces = value; }
  int BufferCount() const { return FBufferCount; }
  int LineCount() const { return FLineCount; }
  int LineCapacity() const { return FLineCapacity; }
  int Received() const { return FReceived; }
  double Rate() const { return FRate; }
  TBufferEvents *OnReceive() const { return FOnReceive.get(); }
  uint8_t Buffer(int Index) const { return GetData(Index); }
  QByteArray Lines(int Index, bool bHex, bool bEOL) const { return GetLine(Index, bHex, bEOL); }
  // The raw entry (for views); Index must be below LineCount.
  const TtqBufferLine &LineEntry(int Index) const { return FLines[size_t(Index)]; }
  const uint8_t *Data() const { return FBuffer.get(); }
  // Bytes and whole lines dropped from the front since the last Clear, so that views can keep
  // a selection on the same data.
  qint64 DiscardedBytes() const { return FDiscardedBytes; }
  qint64 DiscardedLines() const { return FDiscardedLines; }

  uint8_t GetData(int Index) const;
  QByteArray GetLine(int Index, bool bHex, bool bEOL) const;

protected:
  // Drops about Fraction of the oldest lines (or bytes, when there are too few lines).
  void Discard(double Fraction);

private:
  void DiscardBytes(int n, int Lines = -1);
  void NewLine(int Start, int Length);
  std::unique_ptr<uint8_t[]> FBuffer;
  int FBufferCount = 0;
  int FReceived = 0;
  double FRate = 0;
  uint32_t FRateStart = 0;
  int FRateLines = 0;
  std::vector<TtqBufferLine> FLines;
  int FLineCount = 0;
  int FLineCapacity = 0;
  std::unique_ptr<TBufferEvents> FOnReceive;
  bool FBinary = false;
  bool FKeepBackspaces = false;
  qint64 FDiscardedBytes = 0;
  qint64 FDiscardedLines = 0;
};

// The buffer's lines as a read-only string list: one string per entry (the empty entry after
// the last line included), without end-of-line bytes, widened from Windows-1252.
class TtqBufferLines : public TStrings {
public:
  explicit TtqBufferLines(TtqBuffer *Buffer = nullptr) : FBuffer(Buffer) {}
  TtqBuffer *Buffer() const { return FBuffer; }
  void SetBuffer(TtqBuffer *Value) { FBuffer = Value; }
  void Clear() override;
  void Delete(int Index) override;
  void Insert(int Index, const QString &S) override;

protected:
  QString Get(int Index) const override;
  int GetCount() const override;
  void Put(int Index, const QString &S) override;

private:
  TtqBuffer *FBuffer;
};

// Each byte as two lower-case hexadecimal digits and a blank.
QByteArray TextToHex(const QByteArray &Bytes);

// The time base against which line times are shown.
extern uint32_t BufferTimeTick;
extern TDateTime BufferTimeStart;
void ResetBufferTimeReference();
