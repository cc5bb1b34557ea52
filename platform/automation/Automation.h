#pragma once
// A driver hook for end-to-end tests of the built programs. It is off unless the environment
// variable QUILLET_AUTOMATION names a local socket: only then does the program listen there, and
// only for the user's own session (a local socket, never the network).
//
// One JSON object a line each way. Every command runs on the UI thread; those that may open a
// modal window (trigger, click, type, close) answer first and act on the next loop pass, so the
// driver can go on talking to the modal window.
//   {"cmd":"windows"}                                top-level windows
//   {"cmd":"trigger","target":"Port_Connect"}        an action by object name
//   {"cmd":"click","target":"Next"}                  a button by object name...
//   {"cmd":"click","text":"Yes"}                     ...or by its caption (without "&")
//   {"cmd":"type","target":"Command","text":"#020","key":"Return","clear":true}
//                                                    key presses into a widget
//   {"cmd":"set","target":"TCP_Port","text":"4001"}  a box's text, a list's item, a spin's value,
//   {"cmd":"set","target":"Option","checked":true}   a check box
//   {"cmd":"read","target":"Title"}                  text, enabled, visible, checked of a widget or
//   {"cmd":"read","target":"Terminal1","property":"Hex"}  action, and a property's value
//   {"cmd":"answer","kind":"message","result":"Yes"} the next question of that kind (message,
//   {"cmd":"answer","kind":"file","value":"/x.ksw"}  file, input, date) answered without a window
//   {"cmd":"messages"}                               every message and error shown so far
//   {"cmd":"children","target":"Pages"}              the named widgets that show (the modal window's)
//   {"cmd":"grab","target":"MainForm","file":"/tmp/a.png"}  a window as PNG
//   {"cmd":"close","target":"MainForm"}              a window closed as by its close box
// A target is an object name, "label:Caption" (the field that label names), or a path of them
// "Parent/Child"; modal windows are searched first, then the visible top-level windows.
#include <QString>
#include <functional>
#include <optional>

class QWidget;

// Starts serving when QUILLET_AUTOMATION is set; call after the dialog service is installed.
// True when it serves.
bool StartAutomation();

// A widget kind whose text the generic reader does not know (a view of our own).
using TAutomationTextReader = std::function<std::optional<QString>(QWidget *)>;
void AddAutomationTextReader(TAutomationTextReader Reader);
// A widget kind the generic "set" does not know: nullopt when W is not its kind, else an empty
// text when it took Text or the reason it could not.
using TAutomationSetter = std::function<std::optional<QString>(QWidget *, const QString &Text)>;
void AddAutomationSetter(TAutomationSetter Setter);
