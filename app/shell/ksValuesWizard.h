#pragma once
// The dialog in which the user chooses which parameters of a data file a values window shows,
// and how: number format, font colour, size, style, font name and background.
#include "tqColors.h"
#include "tqFunctions.h"
#include "tqListWizard.h"
#include <QFont>
#include <QPalette>

class TksFile;
class TfrmValues;

// Font styles as letters B, I, U, S.
enum TValuesFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

// A font as the values windows keep it: name, size, style and colour.
struct TValuesFont {
  QString Name = QStringLiteral("Arial");
  int Size = 24;
  unsigned Style = fsBold;
  TColor Color = clWindowText;
  bool operator==(const TValuesFont &) const = default;
};
// The Qt font of one (names map to the fonts installed here).
QFont ToQFont(const TValuesFont &Font);

// "B", "I", "U", "S" in this order; empty for a normal font.
QString FontStyleLetters(unsigned Style);
// Letters or words ("BI", "b i", "Bold,Italic"): each word counts by its first letter.
unsigned ParseFontText(const QString &Text);
// A colour as it shows on a widget of that palette (system colours from the palette).
QColor ToQColor(TColor Color, const QPalette &Palette);

// A column name that stands for a date or a time of day.
bool IsDateTimeName(const QString &Name);

class TwizValues_Item : public TComponent {
public:
  explicit TwizValues_Item(TComponent *AOwner = nullptr) : TComponent(AOwner) {}
  QString Parameter, Format, Units;
  int Column = -1; // the file's column it was made from; -1: the first of the name
  TValuesFont Font;
  TColor Background = clWindow;
};

class TwizValues : public TCustomListWizard {
  Q_OBJECT
public:
  explicit TwizValues(QWidget *AOwner = nullptr);
  ~TwizValues() override;

  TwizValues_Item *Items(int Index) const { return static_cast<TwizValues_Item *>(GetItem(Index)); }
  int ItemCount() const { return GetItemCount(); }
  // The row of Index is checked.
  bool Checked(int Index) const { return Grid->GetRowChecked(Index + Grid->FixedRows()); }
  const TStringList &Colors() const { return FColors; }
  const TStringList &Styles() const { return FStyles; }

  TksFile *DataFile() const { return FDataFile; }
  void SetDataFile(TksFile *Value);
  // A data file: its parameters are offered. A values window: its panels become the items,
  // checked, so the window keeps them when the wizard is finished.
  void Assign(TksFile *Source);
  void Assign(const TfrmValues *Source);
  // Either of the above, as the main window hands them over.
  void Assign(TObject *Source) override;

  void FormCreate(TObject *Sender) override;
  void FormHide(TObject *Sender) override;
  TComponent *InsertItem(int Index, const QString &Text) override;
  void Grid_SelectCell(TObject *Sender, int iCol, int iRow, bool &CanSelect) override;

  void Grid_GetCell(TObject *Sender, int iCol, int iRow, QString &Value);
  void Grid_SetCell(TObject *Sender, int iCol, int iRow, const QString &Value);
  void Grid_Draw(TObject *Sender, int iCol, int iRow, QRect Rect, TGridDrawState State, QString &Text);
  void Grid_GetEditList(TObject *Sender, int iCol, int iRow, TStrings *List);
  void Grid_GetEditStyle(TObject *Sender, int iCol, int iRow, TEditStyle &Style);

  // The format a parameter starts with, by its name ("hh:nn" for a date or time, "000" and
  // the units "°" for a direction, "0.00" otherwise).
  static QString DefaultFormat(const QString &Name, QString &Units);

private:
  void AddParameters();
  void SortItems();
  TStringList FColors, FStyles, FFonts;
  TksFile *FDataFile = nullptr;
  TComponentWatch FFileWatch;
};

// The 19 colours of the program's chart palette, in order.
const std::array<TColor, 19> &ValuesPalette();
