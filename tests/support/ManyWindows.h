#pragma once
// A workspace of many windows of one kind on one page, shared by the timing test and the
// workspace benchmark so both open the same file.
#include <QByteArray>

inline QByteArray ManyWindowsWorkspace(int Windows, const QByteArray &Type) {
  QByteArray page, windows;
  for (int k = 1; k <= Windows; ++k) {
    page += "<Window ID=\"" + QByteArray::number(k) + "\"/>";
    windows += "<Window ID=\"" + QByteArray::number(k) + "\" Type=\"" + Type + "\"/>\n";
  }
  return "<Workspace><Pages><Page ID=\"1\">" + page + "</Page></Pages>\n<Windows>\n" + windows +
         "</Windows></Workspace>\n";
}
