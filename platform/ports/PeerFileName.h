#pragma once
// A file name that a transfer peer sent, made safe to use inside the folder the user chose.
#include <QString>

// The last part of PeerName, where "/" and "\" both separate folders. Empty, with Error set, when
// that part is empty, "." or "..", or holds a control character: such a name is refused, never
// repaired, so nothing is written outside the target folder or under a name the peer did not send.
QString SafePeerFileName(const QString &PeerName, QString &Error);
