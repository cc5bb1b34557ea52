#pragma once
#include <functional>

// Runs Final when the scope ends, also when an exception passes.
struct TFinallyCall {
  std::function<void()> Final;
  ~TFinallyCall() {
    if (Final) Final();
  }
};

#include "SysUtils.h"
#include <QString>
// The number a text holds, Default when it holds none.
inline int TextToInt(const QString &Text, int Default) {
  bool ok = false;
  const int v = Text.trimmed().toInt(&ok);
  return ok ? v : Default;
}

// The port a Port box names, 0 when it names none: decimal digits from 1 to 65535 only.
inline int PortOfText(const QString &Text) {
  int port = 0;
  return TryStrToPort(Text, port) ? port : 0;
}

// A name in double quotes, as messages show files and folders.
inline QString Quoted(const QString &S) { return u'"' + S + u'"'; }

// The characters a recorded line is trimmed of.
inline const QString kBlanks = QStringLiteral(" \t\r\n");

class QLabel;
class QWidget;
// A label in bold, named Name.
QLabel *BoldLabel(const QString &Text, QWidget *Parent, const char *Name);

class TtqComboBox;
// Lets the user pick a folder for downloads and puts it first in Path's remembered list.
void BrowseForDownloadFolder(TtqComboBox *Path);
