#pragma once
// Command families of the simulated instrument, each its own table: the same code may be a
// query in one family and a setting in another ("#070" asks the sampling family for its trip
// sensor and sets the tide family's output units). A profile takes the families a test needs;
// a family's code replaces the profile's own entry of that code.
//   auto state = AddSimFamilies(sim.Sim(), {TSimFamily::Tare, TSimFamily::Clock});
//   state->ClockReadBack = TSimFamilies::rbGarbled;
#include "SimInstrument.h"
#include <QMap>
#include <initializer_list>
#include <memory>

enum class TSimFamily { Tare, Clock, Sensors, UserCalibration, Sampling, Tide };

// What the families hold; the test keeps it and changes or reads it between commands.
struct TSimFamilies {
  // ---- tare: "#016" and "#018" set it (answering SetReply), "#017" reads "value;date" ----
  QString Tare = QStringLiteral("10.123;12/05/2015");
  QMap<QString, QString> TareReplies; // per set code: "OK" when absent, or e.g. "NO COMMS!"
  double TarePressure = 0.125;        // the pressure the next tare takes
  // ---- clock: "#022" reads "RTC dd/mm/yyyy hh:nn:ss", "#023" sets it in ClockFormat ----
  enum TReadBack { rbGood, rbMissing, rbGarbled, rbStuck };
  TReadBack ClockReadBack = rbGood; // rbStuck: sets are ignored
  QString ClockFormat = QStringLiteral("DD;MM;CC;YY;HH;NN;SS");
  double ClockOffsetSeconds = 0; // the instrument's clock minus the PC's
  QStringList ClockSets;         // the texts "#023" took
  // ---- sensors: "#050" to "#052"; user calibration: "#053;address;parameter" ----
  QString Modules = QStringLiteral("1;CT;2;1\r\n3;P;1;0");
  QString SystemLabels = QStringLiteral("1;mS/cm;degC\r\n3;dbar;");
  QString UserLabels = QStringLiteral("1;mS/cm;C\r\n3;m;");
  QMap<QString, QString> UserCalibrations{{QStringLiteral("3;1"), QStringLiteral("12;0;0;0;3.0;2.0;1.0")}};
  // ---- sampling: "#004", "#030" and "#070" read; "#003", "#029" and "#069" set ----
  QString Sampling = QStringLiteral("BURST;4;40;600;FIXED;8");
  QString Trip = QStringLiteral("5;2");
  QString TripSensor = QStringLiteral("3;1");
  // ---- tide: "#106", "#071", "#108", "#110", "#112", "#114" to "#116" read; "#105",
  // "#107", "#109", "#070" set; "#007 CAL" then "#111"/"#113" height stream pressures ----
  QString TideMode = QStringLiteral("USER"), TideUnits = QStringLiteral("M");
  QString TideGain = QStringLiteral("1.025"), TideOffset = QStringLiteral("0.5");
  QString TideLow = QStringLiteral("2.000;0.000"), TideHigh = QStringLiteral("12.000;10.000");
  QStringList Pressures{QStringLiteral("1.234"), QStringLiteral("1.236")}; // streamed after "#111"/"#113"
  int PressureIntervalMs = 1000;
  bool StatsLine = true;        // a "STATS" line ends the stream
  QStringList ReferenceHeights; // the arguments "#111" and "#113" took
  bool Calibrating = false;     // "#007 CAL" was taken
};

std::shared_ptr<TSimFamilies> AddSimFamilies(TSimInstrument &Sim, std::initializer_list<TSimFamily> Families);

// The families named in a profile ("Tare", "Clock", ...; any case). False with Error naming the
// first unknown one, before any is added.
bool AddSimFamilies(TSimInstrument &Sim, const QStringList &Names, std::shared_ptr<TSimFamilies> &State,
                    QString &Error);
