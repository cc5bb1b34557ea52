#pragma once
// Developer traces of the ports, off by default:
// QT_LOGGING_RULES="quillet.ports.*.debug=true".
#include <QByteArray>
#include <QByteArrayView>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcPortsSerial)
Q_DECLARE_LOGGING_CATEGORY(lcPortsTcp)
Q_DECLARE_LOGGING_CATEGORY(lcPortsTransfer)

// Printable bytes as they are, others as <hh>; long runs cut after 256 bytes.
QByteArray DumpBytes(QByteArrayView Bytes);
