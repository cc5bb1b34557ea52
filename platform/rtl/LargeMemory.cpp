#include "LargeMemory.h"
#include <QFile>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sched.h>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

int UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  return int(std::max(1u, std::thread::hardware_concurrency()));
}

void ParallelParts(int Parts, int Threads, const std::function<void(int Part)> &Work) {
  std::atomic<int> next{0};
  auto run = [&] {
    for (int p = next++; p < Parts; p = next++)
      Work(p);
  };
  std::vector<std::thread> others;
  const int extra = std::max(0, std::min(Threads, Parts) - 1);
  others.reserve(size_t(extra));
  for (int t = 0; t < extra; ++t)
    others.emplace_back(run);
  run();
  for (std::thread &t : others)
    t.join();
}

qsizetype ReadFileAt(int Handle, char *Into, qsizetype Bytes, qsizetype Offset) {
  qsizetype got = 0;
  while (got < Bytes) {
    const ssize_t r = pread(Handle, Into + got, size_t(Bytes - got), off_t(Offset + got));
    if (r < 0) return -1;
    if (r == 0) break;
    got += r;
  }
  return got;
}

void TFileBytes::Reset() noexcept {
  FreeLarge(FData, size_t(FCapacity));
  FData = nullptr;
  FSize = FCapacity = 0;
}

bool TFileBytes::Read(const QString &FileName, QString &Error, int Threads) {
  Reset();
  QFile file(FileName);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
    Error = file.errorString();
    return false;
  }
  // One more byte than the size shows whether the file grew since.
  const qsizetype capacity = qsizetype(file.size()) + 1;
  constexpr qsizetype Part = qsizetype(8) << 20;
  if (Threads > 1 && capacity > 2 * Part && file.handle() >= 0) {
    // Copying out of the page cache and the first touch of fresh memory share out well.
    FData = static_cast<char *>(AllocateLarge(size_t(capacity)));
    FCapacity = capacity;
    const qsizetype size = capacity - 1;
    const int parts = int((size + Part - 1) / Part);
    std::atomic<bool> whole{true};
    ParallelParts(parts, Threads, [&](int p) {
      const qsizetype at = p * Part, n = std::min(size - at, Part);
      if (ReadFileAt(file.handle(), FData + at, n, at) != n) whole = false;
    });
    // A file cut meanwhile is read again from its start, one piece after the other.
    if (whole && file.seek(size)) {
      FSize = size;
    } else {
      Reset();
      file.seek(0);
    }
  }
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

bool TFileBytes::ReadHead(QFile &File, qsizetype Limit, QString &Error) {
  Reset();
  // no bigger than the file: a short file's head costs no fresh pages of the limit's size
  FCapacity = std::max<qsizetype>(std::min<qsizetype>(Limit, File.size()), 1);
  FData = static_cast<char *>(AllocateLarge(size_t(FCapacity)));
  FSize = ReadFileAt(File.handle(), FData, FCapacity, 0);
  if (FSize >= 0) return true;
  Error = QString::fromLocal8Bit(std::strerror(errno));
  Reset();
  return false;
}
