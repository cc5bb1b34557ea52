/*
 * Exercises TFileStream and TMemoryStream: open modes, seeking, short reads, truncation, and the
 * exception class and message each failure raises. It also covers copying between streams and
 * saving over an existing file. Each TFileStream lives in its own block, so the file is closed
 * before the next mode opens it.
 */
#include "Streams.h"
#include "TestSupport.h"
#include <QFile>

namespace {
// Runs f and returns the message of an E it throws. For another std::exception it returns 'wrong
// class: ' plus what(), and an empty string when nothing is thrown, so a startsWith check fails
// unless E was raised.
template <class E> QString ErrorOf(const std::function<void()> &f) {
  try {
    f();
  } catch (const E &e) {
    return e.Message();
  } catch (const std::exception &e) {
    return QString("wrong class: ") + e.what();
  }
  return QString();
}
} // namespace

TEST(Streams, FileModesAndErrorsNameTheFile) {
  TTempDir dir;
  const QString name = dir.File("data.bin");
  {
    TFileStream f(name, fmCreate);
    f.WriteBuffer(QByteArray("abcdef"));
    EXPECT_EQ(f.Size(), 6);
  }
  {
    TFileStream f(name, fmOpenWrite | fmShareDenyWrite); // opening to write keeps the content
    // Two bytes before the end of the six-byte file is offset 4, so the content becomes abcdXY.
    f.Seek(-2, soFromEnd);
    f.WriteBuffer(QByteArray("XY"));
  }
  {
    TFileStream f(name, fmOpenReadWrite);
    char buf[4] = {};
    EXPECT_EQ(f.Seek(1, soFromBeginning), 1);
    f.ReadBuffer(buf, 3);
    EXPECT_EQ(QByteArray(buf, 3), "bcd");
    EXPECT_EQ(f.Position(), 4);
    EXPECT_EQ(f.Seek(-1, soFromCurrent), 3);
    // From offset 3 only three bytes (dXY) remain, so Read returns the count it got instead of
    // throwing; ReadBuffer, next, throws for even one byte past the end.
    EXPECT_EQ(f.Read(buf, 4), 3); // short read at the end
    EXPECT_EQ(ErrorOf<EReadError>([&] { f.ReadBuffer(buf, 1); }), "Stream read error");
    f.SetSize(2);
    EXPECT_EQ(f.Size(), 2);
  }
  {
    TFileStream f(name, fmOpenRead);
    char buf[8] = {};
    EXPECT_EQ(f.Read(buf, 8), 2);
    EXPECT_EQ(QByteArray(buf, 2), "ab");
    EXPECT_EQ(f.Write("z", 1), 0); // read-only
    EXPECT_THROW(f.WriteBuffer("z", 1), EWriteError);
  }
  const QString missing = dir.File("missing.bin");
  EXPECT_TRUE(ErrorOf<EFOpenError>([&] {
                TFileStream f(missing, fmOpenRead);
              }).startsWith("Cannot open file \"" + missing + "\". "));
  EXPECT_FALSE(QFile::exists(missing)); // opening never creates
  EXPECT_TRUE(ErrorOf<EFOpenError>([&] { TFileStream f(dir.Path(), fmOpenRead); }).startsWith("Cannot open file \""));
  const QString noFolder = dir.File("no/where.bin");
  EXPECT_TRUE(ErrorOf<EFCreateError>([&] {
                TFileStream f(noFolder, fmCreate);
              }).startsWith("Cannot create file \"" + noFolder + "\". "));
}

TEST(Streams, MemoryStreamAndCopy) {
  TTempDir dir;
  TMemoryStream m;
  m.WriteBuffer(QByteArray("hello"));
  m.SetPosition(7); // past the end: the gap fills with zeros
  m.WriteBuffer(QByteArray("!"));
  EXPECT_EQ(m.Bytes(), QByteArray("hello\0\0!", 8));
  m.Memory()[0] = 'H';
  m.SaveToFile(dir.File("m.bin"));

  TFileStream f(dir.File("m.bin"), fmOpenRead);
  TMemoryStream copy;
  // A count of 0 copies the whole source, 8 bytes, and leaves the file at its end, hence the
  // SetPosition below.
  EXPECT_EQ(copy.CopyFrom(f, 0), 8);
  EXPECT_EQ(copy.Bytes(), QByteArray("Hello\0\0!", 8));
  f.SetPosition(1);
  TMemoryStream part;
  part.CopyFrom(f, 4);
  EXPECT_EQ(part.Bytes(), "ello");
  // After the four bytes above, the file stands at offset 5 with three bytes left, fewer than the
  // ten asked.
  EXPECT_THROW(part.CopyFrom(f, 10), EReadError);

  TMemoryStream loaded;
  loaded.LoadFromFile(dir.File("m.bin"));
  EXPECT_EQ(loaded.Bytes(), copy.Bytes());
  EXPECT_EQ(loaded.Position(), 0);
  loaded.SetSize(2);
  EXPECT_EQ(loaded.Bytes(), "He");
  loaded.Clear();
  EXPECT_EQ(loaded.Size(), 0);
  EXPECT_THROW(loaded.LoadFromFile(dir.File("none")), EFOpenError);
}

TEST(Streams, SavingOverAFileReplacesItOnlyWhenComplete) {
  TTempDir dir;
  const QString name = dir.File("keep.txt");
  TMemoryStream m;
  m.WriteBuffer(QByteArray("old"));
  m.SaveToFile(name);
  // a folder in the way of the file: the write fails and says which file
  QDir(dir.Path()).mkpath("blocked.txt");
  EXPECT_TRUE(ErrorOf<Exception>([&] { m.SaveToFile(dir.File("blocked.txt")); }).contains(dir.File("blocked.txt")));
  QFile::setPermissions(name, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
  TMemoryStream n;
  n.WriteBuffer(QByteArray("new"));
  n.SaveToFile(name);
  EXPECT_EQ(QFile::permissions(name) & 0x7077, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup); // kept
  TMemoryStream r;
  r.LoadFromFile(name);
  EXPECT_EQ(r.Bytes(), "new");
  // blocked.txt is a folder, not a file, so keep.txt alone should be listed.
  EXPECT_EQ(QDir(dir.Path()).entryList(QDir::Files), (QStringList{"keep.txt"})); // no temporary left
}
