#pragma once
// The smallest shared ground of the run-time layer: the object root, exceptions,
// method-pointer events with identity, ASCII case folding and 256-bit character sets.
#include <QString>
#include <array>
#include <bitset>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <utility>

using TDateTime = double; // days since 1899-12-30, fraction is the time of day

constexpr int MissingValue = -32768;

// Root of every object that can be an event's Sender or sit in a list's Objects.
class TObject {
public:
  virtual ~TObject() = default;
};

// An error with a message for the user. EAbort is the silent cancel.
class Exception : public std::exception {
public:
  explicit Exception(QString message) : FMessage(std::move(message)), FUtf8(FMessage.toUtf8()) {}
  const QString &Message() const { return FMessage; }
  const char *what() const noexcept override { return FUtf8.constData(); }

private:
  QString FMessage;
  QByteArray FUtf8;
};

class EAbort : public Exception {
public:
  EAbort() : Exception(QStringLiteral("Operation aborted")) {}
};
class EConvertError : public Exception { using Exception::Exception; };
class EListError : public Exception { using Exception::Exception; };
class EStringListError : public EListError { using EListError::EListError; };
class EFOpenError : public Exception { using Exception::Exception; };
class EFCreateError : public Exception { using Exception::Exception; };
class EReadError : public Exception { using Exception::Exception; };
class EWriteError : public Exception { using Exception::Exception; };

// Raises the silent cancel.
[[noreturn]] inline void Abort() { throw EAbort(); }

// A method pointer: a handler plus the identity (object and member function) that makes two
// registrations of the same method compare equal, as Delphi's TMethod (Code, Data) does.
template <class... Args>
class TEvent {
public:
  TEvent() = default;
  TEvent(std::nullptr_t) {}

  template <class C>
  TEvent(C *object, void (C::*method)(Args...)) : FData(object), FFn([object, method](Args... a) { (object->*method)(a...); }) {
    static_assert(sizeof(method) <= sizeof(FCode));
    std::memcpy(FCode.data(), &method, sizeof(method));
  }

  // A free handler; identity is the owner pointer and a caller-chosen tag, so it can be removed again.
  static TEvent Bind(const void *data, std::function<void(Args...)> fn, const void *tag = nullptr) {
    TEvent e;
    e.FData = const_cast<void *>(data);
    e.FFn = std::move(fn);
    std::memcpy(e.FCode.data(), &tag, sizeof(tag));
    e.FCode.back() = 1; // never equal to a member-function pointer's bytes of zero
    return e;
  }

  bool Assigned() const { return static_cast<bool>(FFn); }
  explicit operator bool() const { return Assigned(); }
  void operator()(Args... args) const {
    if (FFn) FFn(args...);
  }
  void *Data() const { return FData; }
  bool operator==(const TEvent &o) const { return FData == o.FData && FCode == o.FCode && Assigned() == o.Assigned(); }

private:
  void *FData = nullptr;
  std::array<unsigned char, 2 * sizeof(void *) + 1> FCode{};
  std::function<void(Args...)> FFn;
};

using TNotifyEvent = TEvent<TObject *>;

// ASCII-only case folding: only 'a'..'z' and 'A'..'Z' change.
inline QChar AsciiUpper(QChar c) { return (c >= u'a' && c <= u'z') ? QChar(c.unicode() - 32) : c; }
inline QChar AsciiLower(QChar c) { return (c >= u'A' && c <= u'Z') ? QChar(c.unicode() + 32) : c; }
QString UpperCase(const QString &s);
QString LowerCase(const QString &s);
int CompareText(QStringView a, QStringView b); // <0, 0, >0 ignoring ASCII case
inline int CompareText(const QString &a, const QString &b) { return CompareText(QStringView(a), QStringView(b)); }
inline bool SameText(QStringView a, QStringView b) { return CompareText(a, b) == 0; }
inline bool SameText(const QString &a, const QString &b) { return CompareText(a, b) == 0; }
int CompareStr(const QString &a, const QString &b);   // ordinal
size_t HashText(const QString &s);                    // hash consistent with SameText

// A set of character codes 0..255; a character above 255 is never a member.
class TSysCharSet {
public:
  TSysCharSet() = default;
  TSysCharSet(std::initializer_list<char16_t> chars) {
    for (auto c : chars) Include(c);
  }
  static TSysCharSet Range(char16_t from, char16_t to) {
    TSysCharSet s;
    for (unsigned c = from; c <= to && c < 256; ++c) s.FBits.set(c);
    return s;
  }
  bool Contains(QChar c) const { return c.unicode() < 256 && FBits.test(c.unicode()); }
  bool Contains(char16_t c) const { return c < 256 && FBits.test(c); }
  TSysCharSet &Include(char16_t c) {
    if (c < 256) FBits.set(c);
    return *this;
  }
  TSysCharSet &Exclude(char16_t c) {
    if (c < 256) FBits.reset(c);
    return *this;
  }
  TSysCharSet operator+(const TSysCharSet &o) const { TSysCharSet r; r.FBits = FBits | o.FBits; return r; }
  TSysCharSet operator-(const TSysCharSet &o) const { TSysCharSet r; r.FBits = FBits & ~o.FBits; return r; }
  TSysCharSet operator*(const TSysCharSet &o) const { TSysCharSet r; r.FBits = FBits & o.FBits; return r; }
  bool operator==(const TSysCharSet &o) const { return FBits == o.FBits; }
  bool Empty() const { return FBits.none(); }

private:
  std::bitset<256> FBits;
};
