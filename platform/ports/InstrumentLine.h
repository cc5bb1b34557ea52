#pragma once
// A command line as an instrument in command mode takes it, the same for the program that judges
// what a line sent did and for the simulated instrument.
#include <QString>
#include <functional>

// The line the instrument holds after Typed: CAN drops what was typed before it, Backspace and DEL
// take a character back.
QString EditedLine(QStringView Typed);

// Ch applied to the line Line holds: true when it edited the line (CAN, Backspace, DEL), false
// when it is an ordinary character for the caller to add.
bool EditLine(QString &Line, QChar Ch);

// The command a line carries and what follows it: the whole line when Known names it, else what
// stands before the separator or a blank.
struct TLineCommand {
  QString Code, Args;
};
TLineCommand LineCommand(const QString &Line, const QString &Separator,
                         const std::function<bool(const QString &)> &Known);
