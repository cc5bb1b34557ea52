#pragma once
// Quillet's values window: chosen parameters of the selected record in large type, one panel
// per parameter, their looks chosen in the values wizard and kept in the workspace.
#include "ksChildForm.h"
#include "ksValuesWizard.h"
#include <QFrame>

class QLabel;
class TtqEdit;

class TValueItem : public QFrame, public TComponent {
  Q_OBJECT
public:
  explicit TValueItem(TComponent *AOwner, QWidget *Parent);

  TtqEdit *Edit() const { return FEdit; }
  QLabel *Label() const { return FLabel; }
  QString Caption() const { return FCaption; }
  void SetCaption(const QString &Value);
  // The column of the caption's name it shows (-1: the first of the name).
  int Column() const { return FColumn; }
  void SetColumn(int Value) { FColumn = Value; }
  double Value() const { return FValue; }
  // Shows the value by Format; raises the format's error and keeps the old text when the
  // format cannot take it.
  void SetValue(double Value);
  bool Valid() const { return FValid; }
  QString Format() const { return FFormat; }
  void SetFormat(const QString &Value);
  QString Units() const { return FUnits; }
  void SetUnits(const QString &Value) { FUnits = Value; }
  TValuesFont ValueFont() const { return FFont; }
  void SetValueFont(const TValuesFont &Value);
  // clWindow while the panel takes its parent's colour. Black, white and the window colour
  // all mean the parent's colour.
  TColor Background() const { return FParentColor ? clWindow : FBackground; }
  void SetBackground(TColor Value);
  bool ParentColor() const { return FParentColor; }
  void Assign(const TwizValues_Item *Source);

  // The text a value shows with a format: "%.2f" when empty, "%" formats, number pictures,
  // date-time formats (with ":"; empty for 0 or less); "-" for each "0" when missing.
  static QString ValueText(double Value, const QString &Format);

protected:
  void changeEvent(QEvent *event) override;

private:
  void ApplyLooks();
  TtqEdit *FEdit;
  QLabel *FLabel;
  QString FCaption, FFormat, FUnits;
  int FColumn = -1;
  double FValue = MissingDouble;
  bool FValid = false;
  TValuesFont FFont;
  TColor FBackground = clWindow;
  bool FParentColor = true;
};

class TfrmValues : public TCustomChildForm {
  Q_OBJECT
public:
  explicit TfrmValues(QWidget *AOwner = nullptr);
  ~TfrmValues() override;

  QWidget *Panel;

  int IndexOf(const QString &Value) const;
  int ParameterCount() const { return int(FValues.size()); }
  int ValueCount() const { return int(FValues.size()); }
  QString Parameters(int Index) const;
  double Values(int Index) const;
  void SetValues(int Index, double Value);
  TValueItem *Item(int Index) const;
  TValueItem *AddItem(const QString &Caption);
  void ClearItems();
  // The wizard's items, all of them when none is checked, else the checked ones.
  void Assign(const TwizValues *Source);
  void Assign(TObject *Source) override;

  void FormCreate(TObject *Sender) override;
  void SelectRecord(TObject *Sender, TDateTime DateTime, double Depth, int iRecord) override;
  bool SaveToXML(const TXMLNode &Root) override;
  bool LoadFromXML(const TXMLNode &Root) override;

private:
  std::vector<TValueItem *> FValues; // owned by the window, laid out on Panel
};

// Puts the values window and its wizard into the child-window register (Quillet only).
void RegisterValuesForm();
