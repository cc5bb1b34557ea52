/*
 * Collects received bytes in one fixed array and, unless binary, keeps a table of lines (start,
 * length, end-of-line byte, tick count) over it. Add writes bytes in, applies backspaces and
 * splits lines at NUL, CR, LF and SOH, cutting old data first when the array would overflow.
 * Discard and DiscardBytes shift the array left and rebase the table so its entries still point
 * inside it. GetLine reads a line back as text or hex, and TtqBufferLines gives a read-only string
 * list over the same buffer.
 */
#include "tqBuffers.h"
#include "Clock.h"
#include "Codec1252.h"
#include <algorithm>
#include <cmath>
#include <cstring>

// The tick count and the wall-clock time read at the same moment, set at static start-up and again
// by ResetBufferTimeReference.
uint32_t BufferTimeTick = 0;
TDateTime BufferTimeStart = 0;

void ResetBufferTimeReference() {
  BufferTimeTick = GetTickCount();
  BufferTimeStart = Now();
}

namespace {
struct TTimeBaseInit {
  TTimeBaseInit() { ResetBufferTimeReference(); }
} timeBaseInit;

constexpr uint8_t NUL = 0, SOH = 1, BS = 8, LF = 10, CR = 13;
// Add splits input of BufferSize bytes or more into slices this long; ReadPiece is the stride at
// which GetLine scans for NULs.
constexpr int PieceSize = 32767;
constexpr int ReadPiece = 1024;
} // namespace

// The array is value-initialised, so it starts as zeros.
TtqBuffer::TtqBuffer(TComponent *AOwner)
    : TComponent(AOwner), FBuffer(new uint8_t[BufferSize]()), FOnReceive(std::make_unique<TBufferEvents>()) {}

TtqBuffer::~TtqBuffer() {
  // Our own Clear: a subclass's override is already gone here.
  TtqBuffer::Clear();
}

void TtqBuffer::SetBinary(bool value) {
  FBinary = value;
  // The line table only exists in text mode, so switching mode drops everything.
  Clear();
}

void TtqBuffer::Clear() {
  // Only counters and the line table reset; the bytes stay but are out of range.
  FBufferCount = 0;
  FReceived = 0;
  FRate = 0;
  FRateStart = 0;
  FRateLines = 0;
  FLineCount = 0;
  FLineCapacity = 0;
  FLines.clear();
  FDiscardedBytes = 0;
  FDiscardedLines = 0;
}

void TtqBuffer::NewLine(int Start, int Length) {
  ++FLineCount;
  if (FLineCount >= FLineCapacity) {
    // Capacity grows to the next power of ten past the count: the 1st line gives 10, the 10th
    // gives 100, the 100th gives 1000.
    FLineCapacity = int(std::pow(10.0, std::trunc(std::log10(double(FLineCount))) + 1));
    FLines.resize(size_t(FLineCapacity));
  }
  const uint32_t t = GetTickCount();
  FLines[size_t(FLineCount - 1)] = TtqBufferLine{Start, Length, 0, t};
  const uint32_t diff = t - FRateStart; // wraps with the tick count
  // Rate over a window of up to 10 s: 5 lines counted 2000 ms after the window began give 2.5
  // lines per second; the count is bumped after the rate, and a line past the window restarts it
  // at 1.
  if (FRateStart != 0 && diff <= 10000) {
    if (FRateLines > 2 && diff > 0) FRate = FRateLines / (double(diff) / 1000.0);
    ++FRateLines;
  } else {
    FRateStart = t;
    FRateLines = 1;
  }
}

void TtqBuffer::Add(const QByteArray &Value) {
  int n = int(Value.size());
  if (n >= BufferSize) {
    // The buffer is cleared and refilled in PieceSize slices, each firing FOnReceive itself; no
    // event is fired for Value as a whole.
    Clear();
    for (qsizetype pos = 0; pos < Value.size(); pos += PieceSize) Add(Value.mid(pos, PieceSize));
    return;
  }
  // Unsigned addition lets the received total wrap instead of overflowing an int.
  FReceived = int(uint32_t(FReceived) + uint32_t(n));
  while (n + FBufferCount > BufferMaxCount) {
    const int before = FBufferCount;
    Discard(0.1);
    // A tenth of very little is nothing: cut at least what does not fit.
    if (FBufferCount == before) DiscardBytes(std::min(FBufferCount, n + FBufferCount - BufferMaxCount));
  }
  uint8_t *buf = FBuffer.get();
  const auto *src = reinterpret_cast<const uint8_t *>(Value.constData());
  if (FBinary) {
    std::memcpy(buf + FBufferCount, src, size_t(n));
    FBufferCount += n;
  } else {
    int p = FBufferCount;
    for (int i = 0; i < n; ++i) {
      const uint8_t b = src[i];
      // Fetched anew for each byte, since NewLine may resize FLines and move its entries.
      TtqBufferLine *last = FLineCount > 0 ? &FLines[size_t(FLineCount - 1)] : nullptr;
      switch (b) {
      case NUL:
      case LF:
      case CR:
        buf[p] = b;
        if (last && last->Length > 0) {
          last->EOL = b;
          NewLine(p, 0);
        }
        ++p;
        break;
      case SOH:
        buf[p] = b;
        if (last) last->EOL = SOH;
        // SOH always opens a line whose first byte is the SOH itself.
        NewLine(p, 1);
        ++p;
        break;
      case BS:
        if (!FKeepBackspaces) {
          // A backspace drops the current line's last byte and zeroes it, does nothing at a line's
          // start, and is never stored.
          if (p > 0 && last && last->Length > 0) {
            --last->Length;
            last->EOL = 0;
            last->Received = GetTickCount();
            --p;
            buf[p] = 0;
          }
          break;
        }
        [[fallthrough]];
      default:
        buf[p] = b;
        if (!last) {
          NewLine(p, 1);
        } else if (last->Length == 0) {
          last->Start = p;
          last->Length = 1;
          last->EOL = 0;
          last->Received = GetTickCount();
        } else {
          ++last->Length;
        }
        ++p;
      }
    }
    FBufferCount = p;
  }
  // Listeners get Value as passed in, before backspaces are applied.
  FOnReceive->Execute(this, Value);
}

int TtqBuffer::AddLine(const QString &Value) {
  QString s = Value;
  while (!s.isEmpty() && (s.back() == u'\r' || s.back() == u'\n')) s.chop(1);
  Add(EncodeAnsi(s + QStringLiteral("\r\n")));
  return FLineCount - 1;
}

void TtqBuffer::Discard(double Fraction) {
  if (Fraction <= 0) return;
  if (Fraction >= 1) {
    Clear();
    return;
  }
  const int k = int(std::trunc(Fraction * FLineCount));
  if (k >= 1) {
    if (FLines[size_t(k)].Start > 0) DiscardBytes(FLines[size_t(k)].Start, k);
    return;
  }
  const int n = int(std::trunc(Fraction * FBufferCount));
  if (n > 0) DiscardBytes(n);
}

// Moves bytes n.. to the front. The first Lines entries go, or when Lines is negative, those that
// lay wholly in the removed bytes; a line cut by the removal keeps its remaining bytes, so no
// line refers to data before the block.
void TtqBuffer::DiscardBytes(int n, int Lines) {
  if (n <= 0) return;
  if (n >= FBufferCount) n = FBufferCount;
  uint8_t *buf = FBuffer.get();
  std::memmove(buf, buf + n, size_t(FBufferCount - n));
  FBufferCount -= n;
  // A count from the caller never removes the last entry.
  int gone = Lines >= 0 ? std::min(Lines, FLineCount - 1) : 0;
  while (Lines < 0 && gone < FLineCount - 1) {
    const TtqBufferLine &l = FLines[size_t(gone)];
    // A line goes when its bytes lie in the cut: the next entry starts there (an SOH that ends
    // a line is the next line's first byte), or the line and its own end-of-line byte do.
    const bool nextInCut = FLines[size_t(gone + 1)].Start <= n;
    if (!nextInCut && l.Start + l.Length + (l.EOL && l.EOL != SOH ? 1 : 0) > n) break;
    ++gone;
  }
  for (int i = gone; i < FLineCount; ++i) {
    TtqBufferLine l = FLines[size_t(i)];
    // A line partly in the cut keeps only its bytes past n: with n 10, Start 6 and Length 8 give
    // Length 4 at Start 0.
    if (l.Start < n) {
      const int cut = n - l.Start;
      l.Length = std::max(0, l.Length - cut);
      l.Start = n;
    }
    l.Start -= n;
    FLines[size_t(i - gone)] = l;
  }
  for (int i = FLineCount - gone; i < FLineCount; ++i) FLines[size_t(i)] = TtqBufferLine{};
  FLineCount -= gone;
  FDiscardedBytes += n;
  FDiscardedLines += gone;
}

uint8_t TtqBuffer::GetData(int Index) const {
  return (Index >= 0 && Index < FBufferCount) ? FBuffer[size_t(Index)] : 0;
}

QByteArray TtqBuffer::GetLine(int Index, bool bHex, bool bEOL) const {
  int count = FLineCount;
  // A trailing empty placeholder is not a line to read.
  if (count > 0 && FLines[size_t(count - 1)].Length == 0) --count;
  if (Index < 0 || Index >= count) return {};
  const TtqBufferLine &l = FLines[size_t(Index)];
  int len;
  // The last line runs to the data's end, terminator bytes included; others reach the next line's
  // start when hex or EOL is asked, else their own length.
  if (Index == count - 1)
    len = FBufferCount - l.Start;
  else if (bHex || bEOL)
    len = FLines[size_t(Index + 1)].Start - l.Start;
  else
    len = l.Length;
  len = std::clamp(len, 0, FBufferCount - l.Start);
  const char *p = reinterpret_cast<const char *>(FBuffer.get()) + l.Start;
  if (bHex) return TextToHex(QByteArray(p, len)); // the hex view shows every byte, NULs too
  QByteArray r;
  r.reserve(len);
  // In each ReadPiece slice the bytes from its first NUL to the slice end are left out: a
  // 2000-byte line with a NUL at 5 gives bytes 0 to 4 and 1024 to 1999, if that slice holds none.
  for (int pos = 0; pos < len; pos += ReadPiece) {
    const int piece = std::min(ReadPiece, len - pos);
    const void *nul = std::memchr(p + pos, 0, size_t(piece));
    r.append(p + pos, nul ? int(static_cast<const char *>(nul) - (p + pos)) : piece);
  }
  return r;
}

QString TtqBufferLines::Get(int Index) const {
  return FBuffer ? DecodeAnsi(FBuffer->GetLine(Index, false, false)) : QString();
}

int TtqBufferLines::GetCount() const { return FBuffer ? FBuffer->LineCount() : 0; }

// Each change attempt is passed to Error with its index; the view only reads.
void TtqBufferLines::Clear() { Error(QStringLiteral("The received lines cannot be changed (%1)"), 0); }
void TtqBufferLines::Delete(int Index) { Error(QStringLiteral("The received lines cannot be changed (%1)"), Index); }
void TtqBufferLines::Insert(int Index, const QString &) {
  Error(QStringLiteral("The received lines cannot be changed (%1)"), Index);
}
void TtqBufferLines::Put(int Index, const QString &) {
  Error(QStringLiteral("The received lines cannot be changed (%1)"), Index);
}

QByteArray TextToHex(const QByteArray &Bytes) {
  static const char digits[] = "0123456789abcdef";
  // Three characters per byte, lowercase with a blank after each, the last included: 0x1F gives
  // "1f ".
  QByteArray r(Bytes.size() * 3, Qt::Uninitialized);
  char *o = r.data();
  for (char c : Bytes) {
    const auto b = uint8_t(c);
    *o++ = digits[b >> 4];
    *o++ = digits[b & 15];
    *o++ = ' ';
  }
  return r;
}
