#pragma once
// The application object: the last guard of the event loop, so that an exception a handler let
// through is shown (or, for EAbort, swallowed) instead of ending the program.
#include <QApplication>

class TApplication : public QApplication {
public:
  TApplication(int &argc, char **argv);
  bool notify(QObject *receiver, QEvent *event) override;

  // The program's title ("Kestrane Quillet Orvel") as the splash and about box show it.
  static QString Title();
  static void SetTitle(const QString &value);
};
