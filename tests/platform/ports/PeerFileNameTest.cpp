/*
 * Checks that SafePeerFileName keeps only the last part of a sender's path, splitting on both
 * slash and backslash, and refuses names that are empty, only dots, end in a separator or hold
 * control characters, filling the error string instead.
 */
#include "PeerFileName.h"
#include "TestSupport.h"

TEST(PeerFileName, ReducesToOneSafePart) {
  const struct {
    const char *Peer, *Safe;
  } cases[] = {
      {"DATA0001.BIN", "DATA0001.BIN"},
      {"cast 12.txt", "cast 12.txt"},
      {"/etc/passwd", "passwd"},
      {"../../home/user/.bashrc", ".bashrc"},
      {"C:\\Logs\\..\\DATA.BIN", "DATA.BIN"},
      {"dir/sub\\x.bin", "x.bin"},
      {"..data..", "..data.."},
      {"\xc3\xa9t\xc3\xa9.bin", "\xc3\xa9t\xc3\xa9.bin"},
      // refused
      {"", ""},
      {".", ""},
      {"..", ""},
      {"a/..", ""},
      {"..\\", ""},
      {"folder/", ""},
      {"bad\nname", ""},
      {"tab\there", ""},
      {"bell\x07", ""},
      {"del\x7f", ""},
  };
  for (const auto &c : cases) {
    QString error;
    const QString safe = SafePeerFileName(QString::fromUtf8(c.Peer), error);
    EXPECT_EQ(safe, QString::fromUtf8(c.Safe)) << c.Peer;
    // The error is set exactly when the result is empty, so a caller may test either one.
    EXPECT_EQ(error.isEmpty(), !safe.isEmpty()) << c.Peer;
  }
  QString error;
  SafePeerFileName(QString("x") + QChar(0x85), error); // a C1 control (NEL)
  EXPECT_FALSE(error.isEmpty());
  SafePeerFileName("bad\nname", error);
  // The message shows each control character as '?'.
  EXPECT_EQ(error, "The file name from the sender holds control characters: \"bad?name\"");
  SafePeerFileName("../", error);
  // The trailing slash leaves an empty last part, which draws the no-usable-name message.
  EXPECT_EQ(error, "The sender gave no usable file name: \"../\"");
}
