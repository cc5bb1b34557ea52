#pragma once
// Windows-1252, the "ANSI" code page of every text file and byte stream shown as text.
// The five bytes the code page leaves undefined map to the C1 controls of the same value,
// so every byte decodes and encodes back to itself.
#include <QByteArray>
#include <QString>

QString DecodeAnsi(const QByteArray &bytes);
QByteArray EncodeAnsi(const QString &text); // a character with no byte becomes '?'
QChar AnsiToChar(uchar b);
int CharToAnsi(QChar c);              // -1 when the character has no byte
bool IsAnsiText(const QString &text); // every character has a byte

// The mark a UTF-8 text file may start with.
inline const QByteArray kUtf8Bom("\xEF\xBB\xBF", 3);
