#include "LargeMemory.h"
#include <QFile>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>

namespace {
constexpr size_t HugePage = size_t(2) << 20;
constexpr size_t LargeFrom = size_t(4) << 20; // below this, huge pages would waste more than they save
} // namespace

void *AllocateLarge(size_t Bytes) {
  if (Bytes < LargeFrom) return ::operator new(Bytes);
  const size_t rounded = (Bytes + HugePage - 1) / HugePage * HugePage;
  void *p = std::aligned_alloc(HugePage, rounded);
  if (!p) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  madvise(p, rounded, MADV_HUGEPAGE); // only a hint: without huge pages it is plain memory
#endif
  return p;
}

void FreeLarge(void *P, size_t Bytes) noexcept {
  if (!P) return;
  if (Bytes < LargeFrom)
    ::operator delete(P);
  else
    std::free(P);
}

void TFileBytes::Reset() noexcept {
  FreeLarge(FData, size_t(FCapacity));
  FData = nullptr;
  FSize = FCapacity = 0;
}

bool TFileBytes::Read(const QString &FileName, QString &Error) {
  Reset();
  QFile file(FileName);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
    Error = file.errorString();
    return false;
  }
  // One more byte than the size shows whether the file grew since.
  const qsizetype capacity = qsizetype(file.size()) + 1;
  for (;;) {
    if (FSize == FCapacity) {
      const qsizetype grown = std::max(capacity, FCapacity * 2);
      char *data = static_cast<char *>(AllocateLarge(size_t(grown)));
      if (FSize > 0) std::memcpy(data, FData, size_t(FSize));
      FreeLarge(FData, size_t(FCapacity));
      FData = data;
      FCapacity = grown;
    }
    const qint64 got = file.read(FData + FSize, FCapacity - FSize);
    if (got < 0) {
      Error = file.errorString();
      Reset();
      return false;
    }
    if (got == 0) return true;
    FSize += qsizetype(got);
  }
}
