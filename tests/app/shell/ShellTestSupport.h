#pragma once
// What the shell's window tests share: the shipped catalog with its settings in a temporary
// folder, a command line given, and a real-looking CTD cast.
#include "CmdLine.h"
#include "TestSupport.h"
#include "ksCommon.h"
#include "ksFileNaming.h"
#include "ksFiles.h"
#include "ksMainForm.h"
#include "ksPackets.h"
#include "ksRecordingWizard.h"
#include <cmath>
#include <memory>

class TShellCatalog {
public:
  TShellCatalog() {
    SetSettingsFolder(FConfig.Path());
    SetProgramFolder(QStringLiteral(QUILLET_TEST_DATA "/../../catalog"));
    FCatalog = std::make_unique<TCatalog>();
  }
  ~TShellCatalog() {
    FCatalog.reset();
    SetProgramFolder(QString());
    SetSettingsFolder(QString());
  }

private:
  TTempDir FConfig;
  std::unique_ptr<TCatalog> FCatalog;
};

// The program's arguments given to a main window as at start; what they set besides the files
// and the workspace is not looked at.
inline void GiveCommandLine(TCustomMainForm &Form, const QStringList &Args) {
  TParamStringParser params(Args);
  bool autoConnect = false;
  QString port;
  TksFileNaming naming;
  TksPacketDetails packet;
  TksTimeStamp stamp;
  Form.ParseCommandLine(params, autoConnect, port, naming, packet, stamp);
}

// A down and up cast of a CTD every 0.25 m to MaxDepth: Date/Time, Pressure, Depth,
// Temperature, Conductivity, Salinity, Sound Velocity.
inline std::unique_ptr<TksFile> MakeCTDCast(double MaxDepth = 40) {
  auto file = std::make_unique<TksFile>();
  file->AddColumn(QStringLiteral("Date/Time"), ntDateTime);
  file->AddColumn(QStringLiteral("Pressure"), ntFloat, QStringLiteral("dbar"));
  file->AddColumn(QStringLiteral("Depth"), ntFloat, QStringLiteral("m"));
  file->AddColumn(QStringLiteral("Temperature"), ntFloat, QStringLiteral("degC"));
  file->AddColumn(QStringLiteral("Conductivity"), ntFloat, QStringLiteral("mS/cm"));
  file->AddColumn(QStringLiteral("Salinity"), ntFloat, QStringLiteral("PSU"));
  file->AddColumn(QStringLiteral("Sound Velocity"), ntFloat, QStringLiteral("m/s"));
  const int down = int(MaxDepth / 0.25);
  const TDateTime start = 46000.25;
  for (int r = 0; r <= 2 * down; ++r) {
    const double depth = (r <= down ? r : 2 * down - r) * 0.25;
    const double t = 14.2 - 8.5 * (1 - std::exp(-depth / 18)) + 0.02 * std::sin(r * 0.7);
    const double s = 34.1 + 0.9 * (1 - std::exp(-depth / 25));
    file->SetValue(0, r, start + r / 86400.0);
    file->SetValue(1, r, depth * 1.0065);
    file->SetValue(2, r, depth);
    file->SetValue(3, r, t);
    file->SetValue(4, r, 29 + 0.9 * t + 0.5 * (s - 34));
    file->SetValue(5, r, s);
    file->SetValue(6, r, 1449.2 + 4.6 * t - 0.055 * t * t + 1.34 * (s - 35) + 0.016 * depth);
  }
  return file;
}
