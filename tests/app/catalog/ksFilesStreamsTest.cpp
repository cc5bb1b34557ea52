// The registered line writer and the big-endian windowed reader.
#include "TestSupport.h"
#include "ksFiles.h"
#include <QFile>
#include <QtEndian>

TEST(FileStream, CreateOrAppendAndRegister) {
  TTempDir dir;
  const QString name = dir.File("rec.txt");
  WriteAll(name, "old\r\n");
  {
    TksFileStream s(name, false);
    EXPECT_GE(WritingFiles().IndexOf(name), 0);
    // The degree sign is written as one byte (0xB0 in the expected bytes), so "T=20°C" is 6 bytes
    // plus CR LF, and 8 comes back.
    EXPECT_EQ(s.WriteLine(QString::fromUtf8("T=20°C")), 8);
    // A missing value writes the key with nothing after "=": "Count=" is 6 bytes plus CR LF, 8 in
    // all.
    EXPECT_EQ(s.WriteInteger("Count", MissingValue), 8);
    EXPECT_EQ(s.WriteInteger("N", -5), 6);
    EXPECT_EQ(s.Write(QByteArray()), 0);
  }
  // Leaving the scope closes the stream and drops the name from the writing list.
  EXPECT_LT(WritingFiles().IndexOf(name), 0);
  EXPECT_EQ(ReadAll(name), QByteArray("T=20\xB0"
                                      "C\r\nCount=\r\nN=-5\r\n"));
  {
    // Opening with true appends, so the earlier lines stay in front of "Key=Value".
    TksFileStream s(name, true);
    s.WriteString("Key", "Value");
  }
  EXPECT_EQ(ReadAll(name).right(11), QByteArray("Key=Value\r\n"));
}

TEST(FileStream, OpenFailureNamesTheFile) {
  TTempDir dir;
  const QString name = dir.File("missing/x.txt");
  try {
    TksFileStream s(name, true);
    FAIL() << "opened";
  } catch (const EFOpenError &e) {
    EXPECT_TRUE(e.Message().startsWith("Cannot open file \"" + name + "\". ")) << e.Message().toStdString();
  }
  // A failed open must not leave the name registered.
  EXPECT_LT(WritingFiles().IndexOf(name), 0);
}

// A file being written has one writer; the first keeps writing and stays registered.
TEST(FileStream, ASecondWriterIsRefused) {
  TTempDir dir;
  const QString name = dir.File("rec.txt");
  TksFileStream first(name, false);
  first.WriteLine("first 1");
  // Both the truncating and the appending open are refused while the first writer is alive.
  for (bool append : {false, true}) {
    try {
      TksFileStream second(name, append);
      second.WriteLine("second");
      ADD_FAILURE() << "a second writer opened, append " << append;
    } catch (const EFOpenError &e) {
      EXPECT_TRUE(e.Message().contains(name)) << e.Message().toStdString();
    }
  }
  first.WriteLine("first 2");
  EXPECT_GE(WritingFiles().IndexOf(name), 0);
  EXPECT_EQ(ReadAll(name), "first 1\r\nfirst 2\r\n");
}

TEST(BinaryFile, BigEndianReaders) {
  TTempDir dir;
  const QString name = dir.File("a.bin");
  // Layout: word 01 02 is 258, long FF FF FF FE is -2, shortint 80 is -128, byte 41, single
  // 3F800000 is 1.0, single 7FC00000 is NaN, then four bytes for ReadString and "XYZ--end": 28
  // bytes.
  QByteArray bytes("\x01\x02\xFF\xFF\xFF\xFE\x80\x41\x3F\x80\x00\x00\x7F\xC0\x00\x00\x41\xFF\x42\x43XYZ--end", 28);
  WriteAll(name, bytes);
  TksBinaryFile f(name);
  EXPECT_EQ(f.Size(), 28);
  EXPECT_EQ(f.ReadWord(), 258);
  EXPECT_EQ(f.ReadLongInt(), -2);
  EXPECT_EQ(f.ReadShortInt(), -128);
  EXPECT_EQ(f.ReadByte(), 0x41);
  EXPECT_EQ(f.ReadSingle(), 1.0);
  EXPECT_EQ(f.ReadSingle(), MissingDouble); // NaN
  // All four bytes are consumed though only "A" comes back: the next read starts at "XYZ".
  EXPECT_EQ(f.ReadString(4), "A");
  // The delimiter is returned with the text; a delimiter that never comes yields the rest of the
  // file.
  EXPECT_EQ(f.ReadUntil("--"), QByteArray("XYZ--"));
  EXPECT_EQ(f.ReadUntil(""), QByteArray());
  EXPECT_EQ(f.ReadUntil("#"), QByteArray("end"));
  EXPECT_TRUE(f.Eof());
  // Positions are clamped to the range 0 to Size.
  f.SetPosition(-5);
  EXPECT_EQ(f.Position(), 0);
  f.SetPosition(1000);
  EXPECT_EQ(f.Position(), 28);
  EXPECT_EQ(f.Seek(2, soFromBeginning), 2);
  EXPECT_EQ(f.Seek(-1, soFromCurrent), 1);
  EXPECT_EQ(f.ReadByte(), 2);
  quint16 w = 0x1234;
  TksBinaryFile::SwapWord(w);
  EXPECT_EQ(w, 0x3412);
  // Infinities are no values either.
  const QString inf = dir.File("inf.bin");
  WriteAll(inf, QByteArray("\x7F\x80\x00\x00\xFF\x80\x00\x00", 8));
  TksBinaryFile g(inf);
  EXPECT_DOUBLE_EQ(g.ReadSingle(), MissingDouble);
  EXPECT_DOUBLE_EQ(g.ReadSingle(), MissingDouble);
}

TEST(BinaryFile, LargeReadBypassesTheWindow) {
  TTempDir dir;
  const QString name = dir.File("big.bin");
  QByteArray bytes(20000, '\0');
  for (int i = 0; i < bytes.size(); ++i)
    bytes[i] = char(i % 251);
  WriteAll(name, bytes);
  TksBinaryFile f(name);
  f.SetPosition(100);
  QByteArray block(9000, '\0');
  EXPECT_EQ(f.Read(block.data(), 9000), 9000);
  EXPECT_EQ(block, bytes.mid(100, 9000));
  EXPECT_EQ(f.ReadByte(), quint8(9100 % 251));
  // Small reads across the window's end refill it.
  f.SetPosition(8190);
  EXPECT_EQ(f.ReadLongWord(), qFromBigEndian<quint32>(bytes.constData() + 8190));
  EXPECT_EQ(f.Read(block.data(), 9000), 9000);
  // The long word leaves the position at 8194, and the first block ends at 17194, so only 2806
  // bytes remain for the second.
  EXPECT_EQ(f.Read(block.data(), 9000), 20000 - 8194 - 9000); // what the file gave
}
