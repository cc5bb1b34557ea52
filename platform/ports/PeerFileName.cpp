/*
 * Keeps only the last folder part of a name a peer sent, and refuses, with a message in Error, a
 * part that is empty, a dot name or holds control characters.
 */
#include "PeerFileName.h"
#include <QRegularExpression>
#include <algorithm>

QString SafePeerFileName(const QString &PeerName, QString &Error) {
  // lastIndexOf gives -1 when neither separator occurs, so mid(0) keeps the whole name; in "a\b/c"
  // the cut falls at "/" and leaves "c".
  const qsizetype cut = std::max(PeerName.lastIndexOf(u'/'), PeerName.lastIndexOf(u'\\'));
  const QString part = PeerName.mid(cut + 1);
  if (part.isEmpty() || part == u"." || part == u"..") {
    Error = QStringLiteral("The sender gave no usable file name: \"%1\"").arg(PeerName);
    return {};
  }
  for (QChar c : part)
    if (c.category() == QChar::Other_Control) {
      Error = QStringLiteral("The file name from the sender holds control characters: \"%1\"")
                  .arg(QString(PeerName).replace(QRegularExpression(QStringLiteral("\\p{Cc}")), QStringLiteral("?")));
      return {};
    }
  return part;
}
