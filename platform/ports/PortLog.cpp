/*
 * Registers the three port trace categories at Info level, which keeps their debug lines off, and
 * formats bytes for those traces.
 */
#include "PortLog.h"

Q_LOGGING_CATEGORY(lcPortsSerial, "quillet.ports.serial", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPortsTcp, "quillet.ports.tcp", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPortsTransfer, "quillet.ports.transfer", QtInfoMsg)

QByteArray DumpBytes(QByteArrayView Bytes) {
  QByteArray out;
  const qsizetype n = qMin<qsizetype>(Bytes.size(), 256);
  for (qsizetype i = 0; i < n; ++i) {
    const uchar c = uchar(Bytes[i]);
    // '<' is escaped as well, so text can never look like a <hh> marker.
    if (c >= 32 && c < 127 && c != '<')
      out += char(c);
    else
      out += '<' + QByteArray::number(c, 16).rightJustified(2, '0') + '>';
  }
  if (n < Bytes.size()) out += "...";
  return out;
}
