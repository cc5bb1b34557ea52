#pragma once
// Data files in memory: columns of Double cells with their record format, derived seawater
// columns, row filters, the file model and the project's file list, and the file streams the
// readers and writers use.
#include "Classes.h"
#include "Streams.h"
#include "SysUtils.h"
#include "tqFunctions.h"
#include "tqXML.h"
#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

// ---- Seawater quantities ----
// Pressure in dbar, temperature in °C (ITS-90), conductivity in mS/cm, salinity in PSU.

double PressureToDepth(double Pressure, double Latitude);
double SoundSpeedUNESCO(double Temperature, double Pressure, double Salinity);
double CalcSoundSpeed(double Temperature, double Pressure, double Salinity);
double SeawaterDensity(double Temperature, double Pressure, double Salinity); // kg/m³, -32768 when undefined
double SalinityFromConductivity(double Temperature, double Pressure, double Conductivity);
float SalinityFromSoundSpeed(float Temperature, float Pressure, float SoundVelocity);

// ---- Filters ----

// Hides the rows whose value in Column lies outside Range (-32768 = that bound is not set).
struct TksFilter {
  QString Column;
  TRangeRec Range;

  void Clear();
  void Add(double Value);
  bool Valid() const;
  bool Equals(const TksFilter &Value) const;
};

// At most one filter per column (case-insensitive), in the order first added. Copied by value.
class TksFilters {
public:
  int Add(const TksFilter &Value);
  void Delete(int Index);
  void Delete(const QString &Column);
  void Clear() { FItems.clear(); }
  int Count() const { return int(FItems.size()); }
  int IndexOf(const QString &Column) const;
  TksFilter GetItem(int Index) const;
  TksFilter Items(int Index) const { return GetItem(Index); }
  TksFilter Find(const QString &Column) const;
  TksFilter Find(const QString &Column, const TksFilter &Default) const;
  TXMLNode SaveToXML(const TXMLNode &Root) const;
  TXMLNode LoadFromXML(const TXMLNode &Root);

private:
  std::vector<TksFilter> FItems;
};

// ---- File streams ----

// Names of the files a TksFileStream has open for writing, each with its stream as object.
TStringList &WritingFiles();

// Appends ANSI lines to a file; the file is listed in WritingFiles while the stream is open.
class TksFileStream : public TStream {
public:
  // Without Append an existing file is deleted first. Raises EFOpenError when it cannot open.
  TksFileStream(const QString &sFileName, bool Append);
  ~TksFileStream() override;

  qint64 Read(void *Buffer, qint64 Count) override;
  qint64 Write(const void *Buffer, qint64 Count) override;
  qint64 Seek(qint64 Offset, TSeekOrigin Origin) override;
  qint64 Size() override { return FFile.size(); }
  void SetSize(qint64 NewSize) override;
  using TStream::Write;

  // Each writes all its bytes or raises EWriteError; the result is the byte count.
  int Write(const QByteArray &Data);
  int WriteLine(const QString &Line);
  int WriteString(const QString &Key, const QString &Value);
  int WriteInteger(const QString &Key, int Value); // -32768 writes an empty value
  const QString &FileName() const { return FFileName; }

private:
  QString FFileName;
  QFile FFile;
};

// Reads a raw download through an 8193-byte window; numbers are big-endian.
class TksBinaryFile : public TObject {
public:
  static constexpr int BufferSize = 8193;
  TksBinaryFile(const QString &sFileName, unsigned Rights = fmShareDenyNone, unsigned Mode = fmOpenRead);
  ~TksBinaryFile() override;

  virtual void FillBuffer(qint64 Position);
  virtual qint64 Seek(qint64 Offset, TSeekOrigin Origin);

  int Read(void *Buffer, int Count);
  quint8 ReadByte();
  qint8 ReadShortInt();
  quint16 ReadWord();
  qint16 ReadSmallInt();
  quint32 ReadLongWord();
  qint32 ReadLongInt();
  double ReadSingle(); // a NaN reads as -32768
  QString ReadString(int Length);
  QByteArray ReadUntil(const QByteArray &Value);
  qint64 Position() const { return FPosition; }
  void SetPosition(qint64 P);
  qint64 Size() const { return FSize; }
  bool Eof() const { return FPosition >= FSize; }
  static void SwapWord(quint16 &Value);

private:
  std::unique_ptr<TFileStream> FStream;
  QByteArray FBuffer;
  int FBufferTotal = 0;
  qint64 FBufferPosition = 0;
  qint64 FSize = 0;
  qint64 FPosition = 0;
};
