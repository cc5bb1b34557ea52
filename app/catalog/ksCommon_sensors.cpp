// Sensors with their calibration strings, the sensor list in INI sections, and value texts.
#include "ksCommon.h"

using namespace Qt::Literals::StringLiterals;

// ---- TksCalibrationString

void TksCalibrationString::SetText(const QString &Text) {
  // Only the text after the first "=" is the calibration; text without "=" is taken whole.
  // Semicolons count as blanks.
  const qsizetype eq = Text.indexOf(u'=');
  FText = eq < 0 ? Text : Text.mid(eq + 1);
  const QString s = QString(FText).replace(u';', u' ').trimmed();
  // A negative code (bad text from a file or an instrument) would ask for a negative count.
  const int code = std::max(0, StrToIntDef(s.left(2).trimmed(), 0));
  // The first two characters give the code. Above 10 it is a polynomial of code - 9 coefficients:
  // "12;1;2;3" gives three coefficients 1, 2, 3. Otherwise it is code segments of three numbers
  // each, so code 2 asks for six.
  Polynomial = code > 10;
  Coeffs = Polynomial ? code - 9 : code * 3;
  const QStringList fields = s.mid(2).trimmed().split(u' ', Qt::SkipEmptyParts);
  // Coeff always holds exactly Coeffs entries: extra fields are ignored and missing ones stay 0.
  Coeff.assign(size_t(Coeffs), 0.0);
  for (int i = 0; i < Coeffs && i < fields.size(); ++i)
    Coeff[size_t(i)] = StrToFloatDef(fields[i], 0);
}

double TksCalibrationString::Calculate(double Value) const {
  if (Coeffs <= 0 || Coeff.empty()) return 0;
  double r = 0;
  // Horner form, the first coefficient being the highest power: with 1, 2, 3 and Value 2 it gives
  // (1 * 2 + 2) * 2 + 3 = 11.
  if (Polynomial) {
    for (double c : Coeff)
      r = r * Value + c;
    return r;
  }
  // Each triple is gain, offset and upper bound; the first segment whose bound exceeds Value gives
  // the result, and past the last bound that segment's line still applies. With 2, 0, 10, 3, 5, 99
  // and Value 12 the first bound fails and the second gives 3 * 12 + 5 = 41.
  for (size_t i = 0; i + 2 < Coeff.size(); i += 3) {
    r = Value * Coeff[i] + Coeff[i + 1];
    if (Coeff[i + 2] > Value) return r;
  }
  return r;
}

void TksCalibrationString::Reset() {
  FText.clear();
  Coeffs = 0;
  Coeff.clear();
}

// ---- TksSensor

TksSensor::~TksSensor() {
  Calibration[kscSystem].Reset();
  Calibration[kscUser].Reset();
}

// With a catalog the name is replaced by the catalog's alias for it.
void TksSensor::SetName(const QString &Value) { FName = Catalog ? Catalog->ParameterAlias(Value) : Value; }

// Only the user units and calibration are copied; this sensor keeps its own system units and
// calibration.
void TksSensor::Assign(const TObject *Source) {
  const auto *s = dynamic_cast<const TksSensor *>(Source);
  if (!s || s == this) return;
  FName = s->FName;
  Address = s->Address;
  Parameter = s->Parameter;
  Sensor = s->Sensor;
  Units[kscUser] = s->Units[kscUser];
  Calibration[kscUser] = s->Calibration[kscUser];
  CalType = s->CalType;
  Offset = s->Offset;
  Gain = s->Gain;
  UseCal = s->UseCal;
}

// ---- TksSensorList

QString TksSensorList::Get(int Index) const {
  // The visible text is the sensor's name, or "sensor:parameter" when it has none; an entry
  // without a sensor object falls back to its stored string.
  if (Index < 0 || Index >= Count()) return QString();
  if (const TksSensor *s = GetSensor(Index))
    return s->Name().isEmpty() ? s->Sensor + u':' + QString::number(s->Parameter) : s->Name();
  return TStringList::Get(Index);
}

// A "name=calibration" line becomes a sensor with that name and user calibration. The unique_ptr
// frees the sensor if AddObject throws; once added, the list holds it.
int TksSensorList::Add(const QString &S) {
  auto sensor = std::make_unique<TksSensor>();
  const qsizetype eq = S.indexOf(u'=');
  sensor->SetName(eq < 0 ? QString() : S.left(eq));
  sensor->Calibration[kscUser].SetText(S);
  const int i = TStringList::AddObject(S, sensor.get());
  sensor.release();
  return i;
}

// Only a TksSensorList source is copied; any other TStrings leaves this list empty. Each entry is
// re-added by name and then takes the source sensor's fields.
void TksSensorList::Assign(const TStrings &Source) {
  BeginUpdate();
  Clear();
  if (const auto *list = dynamic_cast<const TksSensorList *>(&Source)) {
    for (int i = 0; i < list->Count(); ++i) {
      const TksSensor *s = list->GetSensor(i);
      const int j = Add(s ? s->Name() : list->Strings(i));
      if (s) GetSensor(j)->Assign(s);
    }
  }
  EndUpdate();
}

TksSensor *TksSensorList::GetSensor(int Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  return dynamic_cast<TksSensor *>(Objects(Index));
}

TksCalibrationString TksSensorList::GetCalibration(const QString &sParameter, TksCalibrationType iType) const {
  TksCalibrationString result;
  // An entry equal to sParameter and an entry named sParameter both match; the larger index wins
  // when both are found.
  const int i = std::max(IndexOf(sParameter), IndexOfName(sParameter));
  if (i < 0) return result;
  if (const TksSensor *s = GetSensor(i))
    result = s->Calibration[iType];
  else
    result.SetText(ValueFromIndex(i));
  return result;
}

// The list is cleared even when the section is empty; the result says whether any entry was read.
bool TksSensorList::LoadFromFile(const TCustomIniFile *INIFile, const QString &Section) {
  if (!INIFile) return false;
  BeginUpdate();
  Clear();
  TStringList lines;
  INIFile->ReadSectionValues(Section, lines);
  for (int i = 0; i < lines.Count(); ++i) {
    const QString key = lines.Names(i);
    const QString sub = Section + u'\\' + key;
    // A line whose name has its own sub-section "Section\name" becomes a full sensor read from
    // there; any other line goes through Add.
    if (key.isEmpty() || !INIFile->SectionExists(sub)) {
      Add(lines.Strings(i));
      continue;
    }
    auto sensor = std::make_unique<TksSensor>();
    sensor->Address = INIFile->ReadInteger(sub, u"Address"_s, 0);
    sensor->Parameter = INIFile->ReadInteger(sub, u"Parameter"_s, 0);
    sensor->Sensor = INIFile->ReadString(sub, u"Sensor"_s, QString());
    sensor->SetName(INIFile->ReadString(sub, u"Name"_s, QString()));
    sensor->Units[kscSystem] = INIFile->ReadString(sub, u"System_Units"_s, QString());
    sensor->Calibration[kscSystem].SetText(INIFile->ReadString(sub, u"System_Calibration"_s, QString()));
    sensor->Units[kscUser] = INIFile->ReadString(sub, u"User_Units"_s, QString());
    sensor->Calibration[kscUser].SetText(INIFile->ReadString(sub, u"User_Calibration"_s, QString()));
    sensor->CalType = INIFile->ReadInteger(sub, u"Type"_s, 0);
    // The value part of the line becomes the entry's text.
    TStringList::AddObject(lines.ValueFromIndex(i), sensor.get());
    sensor.release();
  }
  EndUpdate();
  return Count() > 0;
}

// Entries without a sensor object are not written; a nameless entry is keyed by its 1-based
// position. Empty strings and non-positive numbers are left out, so the reader's defaults of empty
// and 0 bring them back.
bool TksSensorList::SaveToFile(TCustomIniFile *INIFile, const QString &Section, TksStringWriteOptions) const {
  if (!INIFile) return false;
  for (int i = 0; i < Count(); ++i) {
    const TksSensor *s = GetSensor(i);
    if (!s) continue;
    const QString text = Strings(i);
    QString key = Names(i);
    if (key.isEmpty()) key = QString::number(i + 1);
    WriteSectionValue(INIFile, Section, key, woDetect, text);
    const QString sub = Section + u'\\' + key;
    auto write = [&](const QString &Name, const QString &Value) {
      if (!Value.isEmpty()) INIFile->WriteString(sub, Name, Value);
    };
    if (s->Address > 0) INIFile->WriteInteger(sub, u"Address"_s, s->Address);
    if (s->Parameter > 0) INIFile->WriteInteger(sub, u"Parameter"_s, s->Parameter);
    write(u"Sensor"_s, s->Sensor);
    write(u"Name"_s, text);
    write(u"System_Units"_s, s->Units[kscSystem]);
    write(u"User_Units"_s, s->Units[kscUser]);
    write(u"System_Calibration"_s, s->Calibration[kscSystem].FText);
    write(u"User_Calibration"_s, s->Calibration[kscUser].FText);
    if (s->CalType > 0) INIFile->WriteInteger(sub, u"Type"_s, s->CalType);
  }
  return Count() > 0;
}

// ---- value texts

const std::array<QStringList, 5> AveragingNames{QStringList{u"None"_s}, QStringList{u"Maximum"_s},
                                                QStringList{u"Minimum"_s}, QStringList{u"Average"_s},
                                                QStringList{u"StdDev"_s, u"Stdev"_s, u"Std"_s, u"Dev"_s}};

// For "A=1.5 B=-2" it yields "1.5" and "-2": after each "=" the run of digits, signs, dots and
// blanks is taken. It stops at an "=" with nothing but blanks before it, or when no "=" remains.
TStrings *ExtractNamedValues(const QString &Text, TStrings *Strings) {
  if (!Strings) return nullptr;
  Strings->BeginUpdate();
  Strings->Clear();
  QString s = Text;
  while (!s.isEmpty()) {
    const qsizetype eq = s.indexOf(u'=');
    if (eq < 0 || s.left(eq).trimmed().isEmpty()) break;
    s = s.mid(eq + 1);
    qsizetype n = 0;
    while (n < s.size() &&
           (s[n] == u' ' || s[n] == u'+' || s[n] == u'-' || s[n] == u'.' || (s[n] >= u'0' && s[n] <= u'9')))
      ++n;
    Strings->Add(s.left(n).trimmed());
    s = s.mid(n);
  }
  Strings->EndUpdate();
  return Strings;
}

// Blanks are tried from the left, so the longest tail is tested first. A tail matches a word
// case-insensitively as it stands or with only letters and digits kept: in "Temp Std Dev" the tail
// "Std Dev" reduces to "StdDev", so Kind is 4 and Rest is "Temp". Kind 0 is never matched.
bool ExtractAveragingSuffix(const QString &Title, QString &Rest, uint8_t &Kind) {
  auto alnum = [](const QString &S) {
    QString r;
    for (QChar c : S)
      if ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) r += c;
    return r;
  };
  Kind = 0;
  Rest = Title.trimmed();
  for (qsizetype blank = Rest.indexOf(u' '); blank >= 0; blank = Rest.indexOf(u' ', blank + 1)) {
    const QString tail = Rest.mid(blank + 1);
    for (int kind = 4; kind >= 1; --kind)
      for (const QString &word : AveragingNames[size_t(kind)])
        if (SameText(tail, word) || SameText(alnum(tail), alnum(word))) {
          Rest = Rest.left(blank).trimmed();
          Kind = uint8_t(kind);
          return true;
        }
  }
  return false;
}
