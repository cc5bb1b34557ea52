#pragma once
// Big arrays (a whole file's bytes, data columns of a million rows) in memory the kernel may back
// with huge pages: filling one then costs a few dozen page faults instead of tens of thousands.
#include <QString>
#include <cstddef>
#include <memory>

void *AllocateLarge(size_t Bytes); // throws std::bad_alloc
void FreeLarge(void *P, size_t Bytes) noexcept;

template <class T> struct TLargeAllocator {
  using value_type = T;
  TLargeAllocator() = default;
  template <class U> TLargeAllocator(const TLargeAllocator<U> &) noexcept {}
  T *allocate(size_t N) { return static_cast<T *>(AllocateLarge(N * sizeof(T))); }
  void deallocate(T *P, size_t N) noexcept { FreeLarge(P, N * sizeof(T)); }
  friend bool operator==(const TLargeAllocator &, const TLargeAllocator &) { return true; }
};

// A file's whole content, read once.
class TFileBytes {
public:
  TFileBytes() = default;
  TFileBytes(const TFileBytes &) = delete;
  TFileBytes &operator=(const TFileBytes &) = delete;
  ~TFileBytes() { Reset(); }

  // Reads to the end of the file, also when it grows meanwhile; false with Error set when the
  // file cannot be opened or read.
  bool Read(const QString &FileName, QString &Error);
  const char *Data() const { return FData; }
  qsizetype Size() const { return FSize; }

private:
  void Reset() noexcept;
  char *FData = nullptr;
  qsizetype FSize = 0, FCapacity = 0;
};
