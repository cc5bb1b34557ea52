#pragma once
// File names as instruments and users write them: either separator, whatever the platform.
#include <QString>
#include <algorithm>

// The last element of a path ("CAST01.TXT" of "DATA\\CAST01.TXT" or "data/CAST01.TXT").
inline QString LastPathElement(const QString &Path) {
  const qsizetype cut = std::max(Path.lastIndexOf(u'/'), Path.lastIndexOf(u'\\'));
  return Path.mid(cut + 1);
}
