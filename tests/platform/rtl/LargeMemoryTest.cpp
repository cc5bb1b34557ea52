/*
 * Checks that TFileBytes reads a file into memory byte for byte at sizes from empty to several
 * megabytes. It also checks that a failed read returns false, sets a message and leaves Size at
 * zero. Finally it grows, indexes and shrinks a std::vector that takes its memory from
 * TLargeAllocator.
 */
#include "LargeMemory.h"
#include "TestSupport.h"
#include <QFile>
#include <vector>

TEST(LargeMemory, FileBytesAreTheWholeFile) {
  TTempDir dir;
  // Empty, small, past the size where huge pages are asked for, and big enough to be read in parts.
  for (qsizetype size : {qsizetype(0), qsizetype(5), qsizetype(5 << 20) + 3, qsizetype(17 << 20) + 5}) {
    SCOPED_TRACE(size);
    QByteArray content(size, Qt::Uninitialized);
    for (qsizetype k = 0; k < size; ++k)
      content[k] = char(k * 7 + k / 4096);
    const QString name = dir.File("f.bin");
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
    f.close();
    TFileBytes bytes;
    QString error;
    ASSERT_TRUE(bytes.Read(name, error, 4)) << error.toStdString();
    EXPECT_EQ(QByteArray(bytes.Data(), bytes.Size()), content);
  }
  TFileBytes missing;
  QString error;
  EXPECT_FALSE(missing.Read(dir.File("none.bin"), error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(missing.Size(), 0);
}

TEST(LargeMemory, VectorsOfAnySize) {
  for (size_t n : {size_t(1), size_t(1000), size_t(3) << 20}) {
    std::vector<double, TLargeAllocator<double>> v(n, -1.5);
    v.push_back(2);
    EXPECT_EQ(v[n - 1], -1.5);
    EXPECT_EQ(v.back(), 2);
    v.resize(1);
    v.shrink_to_fit();
    EXPECT_EQ(v.size(), 1u);
  }
}
