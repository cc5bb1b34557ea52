#pragma once
// Helpers the instrument's units share.
#include "ksInstruments.h"
#include <QJsonObject>
#include <functional>

namespace ksLink {
// A plain sleep that processes nothing; a test's manual clock is moved on instead.
void SleepMs(int Ms);

// A delay of at least Minimum ms; -32768 (no value) takes the minimum.
inline int AtLeast(int Value, int Minimum) { return Value == MissingValue ? Minimum : qMax(Value, Minimum); }

// Handles events for up to Ms, returning as soon as Busy (when given) turns false. It sleeps
// until an event comes, so a wait never spins a core; a test's manual clock moves in small steps.
void WaitWithMessages(int Ms, const std::function<bool()> &Busy = {});

// A port state set for the scope of an operation, cleared by every path unless the instrument
// was freed meanwhile.
struct TStateScope {
  TPortStates &States;
  TPortStates Bit;
  std::shared_ptr<bool> Alive;
  TStateScope(TPortStates &s, TPortState b, std::shared_ptr<bool> a = {})
      : States(s), Bit(PortStateBit(b)), Alive(std::move(a)) {
    States |= Bit;
  }
  ~TStateScope() {
    if (!Alive || *Alive) States &= ~Bit;
  }
};
} // namespace ksLink

// The files of the erase's guard beside the settings (the failed-download list, the receipts):
// each read only as a regular file of a sane size, written whole or not at all.
namespace ksStore {
// Far above any such file: what is larger is no file of the guard, and is never read.
constexpr qint64 kMaxBytes = 64 << 20;
// What stands at Path, looked at without opening it: Why says why it is no file of What that can
// be read (a file larger than MaxBytes is none); Stamp names it (the link and what it leads to),
// "none" when nothing stands there.
void LookAt(const QByteArray &Path, QString &Stamp, QString &Why, const QString &What, qint64 MaxBytes = kMaxBytes);
// Path read whole into Bytes; why not, or empty.
QString ReadWhole(const QByteArray &Path, QByteArray &Bytes, const QString &What, qint64 MaxBytes = kMaxBytes);
// Bytes as a JSON object of the given Format and Version, read strictly; why not, or empty.
QString ParseRoot(const QByteArray &Bytes, const QString &Format, int Version, const QString &What, QJsonObject &Root);
// Name replaced by Text at once (a temporary, then a rename); why not, or empty.
QString WriteWhole(const QString &Name, const QByteArray &Text);
// Text as a JSON string, added to Out.
void JsonText(QByteArray &Out, const QString &Text);
} // namespace ksStore
