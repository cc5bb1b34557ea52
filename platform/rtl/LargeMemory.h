#pragma once
// Big arrays (a whole file's bytes, data columns of a million rows) in memory the kernel may back
// with huge pages: filling one then costs a few dozen page faults instead of tens of thousands.
#include <QString>
#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <utility>

class QFile;

void *AllocateLarge(size_t Bytes); // throws std::bad_alloc
void FreeLarge(void *P, size_t Bytes) noexcept;

template <class T> struct TLargeAllocator {
  using value_type = T;
  TLargeAllocator() = default;
  template <class U> TLargeAllocator(const TLargeAllocator<U> &) noexcept {}
  T *allocate(size_t N) { return static_cast<T *>(AllocateLarge(N * sizeof(T))); }
  void deallocate(T *P, size_t N) noexcept { FreeLarge(P, N * sizeof(T)); }
  // Growing without a value leaves the new elements unset: a loader writes a million cells once,
  // not twice. Growing with a value fills as usual.
  template <class U> void construct(U *P) noexcept { ::new (static_cast<void *>(P)) U; }
  template <class U, class... A> void construct(U *P, A &&...Args) {
    ::new (static_cast<void *>(P)) U(std::forward<A>(Args)...);
  }
  friend bool operator==(const TLargeAllocator &, const TLargeAllocator &) { return true; }
};

// The cores this process may run on (its affinity), at least 1.
int UsableCores();
// Work(0) .. Work(Parts - 1), each once, shared out to Threads threads (the caller's among them)
// as they become free; returns when all are done. Work must not throw.
void ParallelParts(int Parts, int Threads, const std::function<void(int Part)> &Work);

// Up to Bytes bytes of an open file from Offset on, fewer only at its end; -1 (errno set) when
// it cannot be read.
qsizetype ReadFileAt(int Handle, char *Into, qsizetype Bytes, qsizetype Offset);

// A file's whole content, read once.
class TFileBytes {
public:
  TFileBytes() = default;
  TFileBytes(const TFileBytes &) = delete;
  TFileBytes &operator=(const TFileBytes &) = delete;
  ~TFileBytes() { Reset(); }

  // Reads to the end of the file, also when it grows meanwhile; false with Error set when the
  // file cannot be opened or read. A big file is read in parts on up to Threads threads.
  bool Read(const QString &FileName, QString &Error, int Threads = 1);
  // At most Limit bytes from the start of an open file.
  bool ReadHead(QFile &File, qsizetype Limit, QString &Error);
  const char *Data() const { return FData; }
  qsizetype Size() const { return FSize; }

private:
  void Reset() noexcept;
  char *FData = nullptr;
  qsizetype FSize = 0, FCapacity = 0;
};
