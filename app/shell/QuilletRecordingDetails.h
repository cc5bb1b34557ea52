#pragma once
// The recording set-up Quillet keeps between recordings and in its workspaces: mode, file naming,
// line framing, time stamp, record format, NMEA sentences and the external inputs' ports.
#include "ksFileNaming.h"
#include "ksFiles.h"
#include "ksPackets.h"
#include "ksRecordingWizard.h"
#include "tqXML.h"
#include <memory>

class TRecordingDetails {
public:
  TRecordingDetails();
  TRecordingDetails(const TRecordingDetails &Source);
  TRecordingDetails &operator=(const TRecordingDetails &Source);
  ~TRecordingDetails();

  TRecordingModes Mode;
  double StartDepth = 0; // absolute value
  unsigned RapidDelay = 0; // seconds; 0: no timer
  TksFileNaming FileNaming;
  TksPacketDetails Packet;
  TksTimeStamp TimeStamp;
  std::unique_ptr<TksColumns> Columns; // never nil
  QString NMEAStrings;                 // comma text of sentence leaders
  bool UseGPS = false;
  QString GPSURL, GyroURL, EchoURL;

  // The children of Root as the workspace stores them; a nil Root does nothing. The packet's
  // Enabled and Header, UseGPS and the time stamp's UTC are not stored.
  void SaveToXML(const TXMLNode &Root) const;
  // A missing element keeps its fields, except Mode (empty without its element).
  void LoadFromXML(const TXMLNode &Root);
};

// The sentence leaders of an NMEAStrings text: split at blanks, commas and semicolons, quotes
// kept together, empty items and repeats dropped.
QStringList NMEALeaders(const QString &Text);
