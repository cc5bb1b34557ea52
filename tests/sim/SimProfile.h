#pragma once
// What a simulated instrument is: its conversation (prompt, echo or ACK/NAK, interrupt, commands,
// a get/set table, canned replies) and what it streams. Read from SimInstruments.xml; the prompt,
// separator and interrupt come from the instrument's entry in the shipped catalog unless the
// profile sets them itself. All profiles are invented.
#include <QList>
#include <QString>
#include <QStringList>

enum class TSimStreamFormat { Delimited, FixedWidth, NMEA };

// One streamed value: Start + Step * line, restarting every Cycle lines (0: never).
struct TSimColumn {
  QString Name;
  double Start = 0, Step = 0;
  int Decimals = 3;
  int Width = 10; // fixed-width lines only
  int Cycle = 0;
};

// One NMEA sentence per streamed line group; the time comes from the clock's UTC.
struct TSimSentence {
  QString Talker = QStringLiteral("GP");
  QString Type = QStringLiteral("GGA"); // GGA or ZDA
  double Latitude = 0, Longitude = 0;   // degrees, south and west negative
  int Quality = 1, Satellites = 8;
  double Hdop = 1.0, Altitude = 0, Geoid = 0;
};

struct TSimStream {
  TSimStreamFormat Format = TSimStreamFormat::Delimited;
  int IntervalMs = 1000;
  QString Delimiter = QStringLiteral(",");
  QString Prefix;      // text before the values of each line
  bool Always = false; // streams from the start and again after "Run"; else only after "Run"
  QList<TSimColumn> Columns;
  QList<TSimSentence> Sentences;
};

// A command the instrument knows. Action: "" answers and prompts; "Run" answers, then streams;
// "Stop" ends streaming; "Exec" answers, then hands the line to an outside sender (Exec holds
// its arguments); "Drop" cuts the connection. A command with a value is a get/set entry:
// "code" reads it, "code<separator>value" sets it unless ReadOnly.
struct TSimCommand {
  QString Code, Name, Action;
  QString Reply; // canned reply text, escapes decoded
  bool HasValue = false, ReadOnly = false;
  QString Value;
  QStringList Exec;
};

struct TSimProfile {
  QString Name;
  QString Instrument; // the catalog entry it stands for, empty for a plain NMEA source
  QString Prompt = QStringLiteral(">");
  QString Separator = QStringLiteral(";");
  QString Interrupt = QStringLiteral("#"); // empty: always awake, no interrupt needed
  bool Echo = true;                        // echoes command characters as they arrive
  bool Ack = false;                        // answers ACK CR LF / NAK CR LF instead of echo and prompt
  bool Awake = false;                      // at the prompt from the start
  int ReplyDelayMs = 10;
  // Says its prompt again every so often while awake (0: never), on a timer of its own: also
  // while it works on a command and holds its reply, between two lines of it.
  int PromptEveryMs = 0;
  // Waking: the interrupts it must hear first, how long it takes, and what it says: "Prompt"
  // (echo, then the prompt), "Ack", "Nak", "Bang" (echo, then "!" without a prompt) or "Silent".
  int WakeAfter = 1;
  int WakeDelayMs = -1; // -1: ReplyDelayMs
  QString WakeReply = QStringLiteral("Prompt");
  int Address = 0; // RS485: takes only lines that begin with its address ("05:"), without it

  QString Unknown = QStringLiteral("ERROR"); // reply to an unknown command in prompt mode
  // Commands it refuses as if it did not know them (the Unknown reply), by code or name; "Queries"
  // stands for every command that only asks (sent without arguments) and is not a download,
  // clear, delete, change of folder, run, stop or power command.
  QStringList Refuses;
  bool Refused(const TSimCommand &Command, const QString &Args) const;
  // Command families it answers (SimCommandFamilies.h: "Tare", "Clock", "Sensors",
  // "UserCalibration", "Sampling", "Tide"), and how its memory lists and serves files
  // (SimMemory.h: list form "Bytes", "Slash", "CorvaSlash" or "FileTable"; protocol "Binary",
  // "Kmodem" or "Qhtjwc"; empty: no memory of its own).
  QStringList Families;
  QString ListForm = QStringLiteral("Bytes");
  QString Protocol;
  bool Folders = false; // the memory keeps day folders
  QList<TSimCommand> Commands;
  bool HasStream = false;
  TSimStream Stream;

  const TSimCommand *FindCommand(const QString &CodeOrName) const;
  TSimCommand *FindCommand(const QString &CodeOrName);
};

// The profiles file and catalog used when none is given: beside the program, else in the source
// tree this was built from.
QString DefaultSimProfilesFile();
QString DefaultSimCatalogFile();

// Loads one profile by name (case ignored). False with Error naming the file and profile.
bool LoadSimProfile(const QString &Name, TSimProfile &Profile, QString &Error, QString ProfilesFile = QString(),
                    QString CatalogFile = QString());
QStringList SimProfileNames(QString ProfilesFile = QString());
// Decodes "\r", "\n", "\t", "\\" and "\xHH" in profile texts.
QString DecodeSimEscapes(const QString &Text);
