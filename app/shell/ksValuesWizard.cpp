/*
 * Backs the values wizard, a checkable grid with one row per parameter to show, plus the font,
 * colour and style conversions shared with the values window. TwizValues keeps its rows as
 * TwizValues_Item objects: one per new column of a data file (AddParameters, then SortItems into
 * catalog order), or copies of an existing window's panels (Assign). The grid reads and edits
 * those items through the Grid_ callbacks, which are indexed by the column enum and offset by the
 * grid's fixed rows. FFileWatch clears FDataFile when the watched file is freed, and FormHide and
 * the destructor drop it.
 */
#include "ksValuesWizard.h"
#include "ExceptionGuard.h"
#include "FontMap.h"
#include "ksCommon.h"
#include "ksFiles.h"
#include "ksValuesForm.h"
#include <QApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QRegularExpression>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
// Grid columns in the order of the titles set in the constructor; colCount is the column count.
enum { colNumber, colParameter, colFormat, colColor, colSize, colStyle, colFont, colBackground, colCount };
} // namespace

const std::array<TColor, 19> &ValuesPalette() {
  // Built once on first use; FormCreate offers these colours as text in the colour pick lists.
  static const std::array<TColor, 19> palette{0x0000FF, 0x008000, 0xFF0000, 0x800080, 0x800000, 0x000080, 0x808000,
                                              0xFF00FF, 0x00FF00, 0xFFFF00, 0xC0DCC0, 0xF0CAA6, 0x008080, 0x00FFFF,
                                              0x808080, 0xA4A0A0, 0xC0C0C0, 0x000000, 0xF0FBFF};
  return palette;
}

QFont ToQFont(const TValuesFont &Font) {
  // Name and size go through MapFont, then each style bit is applied on its own.
  QFont f = MapFont(Font.Name, Font.Size);
  f.setBold(Font.Style & fsBold);
  f.setItalic(Font.Style & fsItalic);
  f.setUnderline(Font.Style & fsUnderline);
  f.setStrikeOut(Font.Style & fsStrikeOut);
  return f;
}

// Letters in the fixed order B, I, U, S, e.g. bold with underline gives "BU"; no style gives an
// empty string.
QString FontStyleLetters(unsigned Style) {
  QString s;
  if (Style & fsBold) s += u'B';
  if (Style & fsItalic) s += u'I';
  if (Style & fsUnderline) s += u'U';
  if (Style & fsStrikeOut) s += u'S';
  return s;
}

unsigned ParseFontText(const QString &Text) {
  QString s = Text;
  // With commas or spaces, each word counts by its first letter only: "Bold, Underline" becomes
  // "Bold  Underline", splits into two words and gives "BU".
  if (s.contains(u',') || s.contains(u' ')) {
    s.replace(u',', u' ');
    QString letters;
    for (const QString &word : s.split(u' ', Qt::SkipEmptyParts))
      letters += word[0];
    s = letters;
  }
  unsigned style = 0;
  // Case is ignored and letters other than B, I, U and S are skipped, so "Normal" gives no style.
  for (QChar c : s.toUpper()) {
    if (c == u'B') style |= fsBold;
    if (c == u'I') style |= fsItalic;
    if (c == u'U') style |= fsUnderline;
    if (c == u'S') style |= fsStrikeOut;
  }
  return style;
}

QColor ToQColor(TColor Color, const QPalette &Palette) {
  // No colour and the default both draw as transparent.
  if (Color == clNone || Color == clDefault) return QColor(Qt::transparent);
  // System colours take their colour from the given palette; the window colour maps to Base, and
  // unlisted system colours fall back to Window.
  if ((Color & clSystemColor) == clSystemColor) {
    switch (Color) {
    case clWindow:
      return Palette.color(QPalette::Base);
    case clWindowText:
    case clBtnText:
    case clMenuText:
      return Palette.color(QPalette::WindowText);
    case clBtnFace:
      return Palette.color(QPalette::Button);
    case clHighlight:
      return Palette.color(QPalette::Highlight);
    case clHighlightText:
      return Palette.color(QPalette::HighlightedText);
    case clGrayText:
      return Palette.color(QPalette::Disabled, QPalette::Text);
    default:
      return Palette.color(QPalette::Window);
    }
  }
  int r, g, b;
  ColorToRGBValues(Color, r, g, b);
  return QColor(r, g, b);
}

// "DATE" and "TIME" as words of their own: "Date/Time" and "UTC_Time" are times, "Update Rate"
// and "Altimeter" are not.
bool IsDateTimeName(const QString &Name) {
  static const QRegularExpression words(u"\\b(DATE|TIME|DATETIME|TIMESTAMP)\\b"_s);
  QString n = Name.toUpper();
  // Regex word boundaries count '_' as part of a word, so "UTC_TIME" only matches once the
  // underscore becomes a space.
  n.replace(u'_', u' ');
  return words.match(n).hasMatch();
}

QString TwizValues::DefaultFormat(const QString &Name, QString &Units) {
  const QString n = Name.toUpper();
  // The counting names are tested first, so "Record Time" gets "0" rather than a time format.
  if (n.contains(u"STATION"_s) || n.contains(u"RECORD"_s)) return u"0"_s;
  if (n.contains(u"NUMBER"_s) || n.contains(u"STATUS"_s) || n.contains(u"FLAG"_s)) return u"0"_s;
  // Contains ':', so ValueText treats it as a date-time format.
  if (IsDateTimeName(Name)) return u"hh:nn"_s;
  // Any name containing "DIR" gets a three-digit picture with degrees as units; no other branch
  // touches Units.
  if (n.contains(u"DIR"_s)) {
    Units = u"\u00B0"_s;
    return u"000"_s;
  }
  // Zero formatted with two decimals, which ValueText then uses as a number picture.
  return Format(u"%.2f"_s, {0.0});
}

TwizValues::TwizValues(QWidget *AOwner) : TCustomListWizard(AOwner) {
  setObjectName(u"wizValues"_s);
  setWindowTitle(u"Values"_s);
  resize(640, 420);
  ItemClass = TItemClass::Of<TwizValues_Item>();
  // Hides the list page's tab.
  List_Page->SetTabVisible(false);
  Instructions->setText(u"Select parameters and styles to show"_s);
  Grid->SetColCount(colCount);
  Grid->SetColTitles(
      QStringList{u""_s, u"Parameter"_s, u"Format"_s, u"Color"_s, u"Size"_s, u"Style"_s, u"Font"_s, u"Background"_s});
  // Each row has a check box; TfrmValues::Assign uses the checks to choose which items become
  // panels.
  Grid->SetCheckboxes(gsRows);
  Grid->SetOnGetCell(TGetEditEvent(this, &TwizValues::Grid_GetCell));
  Grid->SetOnSetCell(TSetEditEvent(this, &TwizValues::Grid_SetCell));
  Grid->SetOnPreDrawCell(TOnDrawCellEvent(this, &TwizValues::Grid_Draw));
  Grid->SetOnGetEditList(TOnGetEditList(this, &TwizValues::Grid_GetEditList));
  Grid->SetOnGetEditStyle(TOnGetEditStyle(this, &TwizValues::Grid_GetEditStyle));
  // Forgets the file when it is freed, so nothing later reaches a deleted file.
  FFileWatch.OnFree = TNotifyEvent::Bind(this, [this](TObject *) { FDataFile = nullptr; });
}

// Stops watching any file before the wizard goes.
TwizValues::~TwizValues() { SetDataFile(nullptr); }

void TwizValues::FormCreate(TObject *Sender) {
  TCustomListWizard::FormCreate(Sender);
  // Each list is cleared first, so running FormCreate again does not duplicate the pick lists.
  FColors.Clear();
  for (TColor c : ValuesPalette())
    FColors.Add(ColorToText(c));
  FColors.Add(u"Custom"_s);
  FStyles.Clear();
  for (const QString &s : {u"Normal"_s, u"BIUS"_s, u"IUS"_s, u"S"_s, u"US"_s})
    FStyles.Add(s);
  FFonts.Clear();
  for (const QString &f : QFontDatabase::families())
    FFonts.Add(f);
}

void TwizValues::FormHide(TObject *Sender) {
  // Drops the file when the wizard hides, so it holds no file while closed.
  SetDataFile(nullptr);
  TCustomListWizard::FormHide(Sender);
}

void TwizValues::SetDataFile(TksFile *Value) {
  // The same file again is a no-op and adds no parameters; a new file merges its columns into the
  // existing items.
  if (Value == FDataFile) return;
  FDataFile = Value;
  FFileWatch.Watch(Value);
  if (FDataFile) AddParameters();
}

void TwizValues::Assign(TksFile *Source) {
  // The item changes are wrapped in BeginUpdate and EndUpdate, with TEnd calling EndUpdate on
  // every exit.
  BeginUpdate();
  struct TEnd {
    TwizValues *w;
    ~TEnd() { w->EndUpdate(); }
  } end{this};
  SetDataFile(Source);
}

void TwizValues::Assign(TObject *Source) {
  // A values window or a data file goes to its typed overload; anything else goes to the base.
  if (auto *form = dynamic_cast<TfrmValues *>(Source))
    Assign(static_cast<const TfrmValues *>(form));
  else if (auto *file = dynamic_cast<TksFile *>(Source))
    Assign(file);
  else
    TCustomListWizard::Assign(Source);
}

// Rebuilds the list from a window's panels, one item per panel. A parent-coloured panel reports
// clWindow as its background.
void TwizValues::Assign(const TfrmValues *Source) {
  if (!Source) return;
  BeginUpdate();
  struct TEnd {
    TwizValues *w;
    ~TEnd() {
      w->EndUpdate();
      w->Grid_Update(w);
    }
  } end{this};
  FItems->Clear();
  Grid_Update(this);
  for (int i = 0; i < Source->ParameterCount(); ++i) {
    const TValueItem *panel = Source->Item(i);
    auto *item = static_cast<TwizValues_Item *>(AddItem(panel->Caption()));
    item->Parameter = panel->Caption();
    item->Column = panel->Column();
    item->Format = panel->Format();
    item->Units = panel->Units();
    item->Font = panel->ValueFont();
    item->Background = panel->Background();
  }
  Grid_Update(this);
  // Every row is checked, so assigning the wizard back to a window keeps all of its panels.
  for (int i = 0; i < GetItemCount(); ++i)
    Grid->SetRowChecked(i + Grid->FixedRows(), true);
}

TComponent *TwizValues::InsertItem(int Index, const QString &Text) {
  // The selected row's item is read before inserting, and the new item copies its font.
  const TwizValues_Item *current = Items(Grid->Row() - Grid->FixedRows());
  const bool hadFont = current != nullptr;
  const TValuesFont font = hadFont ? current->Font : TValuesFont();
  auto *item = static_cast<TwizValues_Item *>(TCustomListWizard::InsertItem(Index, Text));
  item->Parameter = Text;
  if (hadFont) item->Font = font;
  TColor color = clWindowText;
  if (Catalog) {
    QString base;
    uint8_t kind;
    // The catalog colour is looked up by the name without its averaging suffix; with no catalog,
    // or when the catalog gives no colour, the window text colour is used.
    ExtractAveragingSuffix(Text, base, kind);
    color = Catalog->GetParameterColor(base);
  }
  // The colour is always set here, replacing any colour copied from the selected row.
  item->Font.Color = color == clNone ? clWindowText : color;
  return item;
}

void TwizValues::AddParameters() {
  if (!FDataFile) return;
  BeginUpdate();
  struct TEnd {
    TwizValues *w;
    ~TEnd() {
      w->EndUpdate();
      w->Grid_Update(w);
    }
  } end{this};
  TksColumns *cols = FDataFile->Columns();
  // Adds one item per column that has a name, is not a string column, and is not yet shown by any
  // item.
  for (int i = 0; i < cols->Count(); ++i) {
    TksColumn *c = cols->Items(i);
    const QString name = cols->GetItemName(i);
    if (name.isEmpty() || !c || c->DataType() == ntString) continue;
    // An item stands for one column: of two columns of one title each gets its own.
    bool known = false;
    for (int j = 0; j < GetItemCount() && !known; ++j)
      known = Items(j) && cols->ColumnOf(Items(j)->Parameter, Items(j)->Column) == i;
    if (known) continue;
    auto *item = static_cast<TwizValues_Item *>(AddItem(name));
    item->Column = i;
    // By name only: the column's type is guessed from its title with a looser rule.
    item->Format = DefaultFormat(name, item->Units);
    // The column's own units, when it has any, replace the units DefaultFormat chose.
    if (!c->Units().isEmpty()) item->Units = c->Units();
  }
  SortItems();
}

void TwizValues::SortItems() {
  // Catalog order, then the averaging kind; an item without a name stays where it is and no
  // item moves past it.
  const int n = GetItemCount();
  // A name that is not in the catalog, or any name when there is no catalog, gets index -1 and
  // sorts first.
  TStrings *order = Catalog ? Catalog->ParameterNames() : nullptr;
  struct TKey {
    int Index, Kind;
    bool Barrier;
  };
  std::vector<TKey> keys(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    QString base;
    uint8_t kind = 0;
    ExtractAveragingSuffix(Items(i) ? Items(i)->Parameter : QString(), base, kind);
    keys[size_t(i)] = {order && !base.isEmpty() ? order->IndexOf(base) : -1, kind, base.isEmpty()};
  }
  std::vector<int> perm(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
    perm[size_t(i)] = i;
  // Each run of items between barriers is stable-sorted on its own. With catalog order A, B, C, D,
  // the list B, A, (empty), D, C becomes A, B, (empty), C, D; from = to + 1 steps past each
  // barrier.
  for (int from = 0; from < n;) {
    int to = from;
    while (to < n && !keys[size_t(to)].Barrier)
      ++to;
    std::stable_sort(perm.begin() + from, perm.begin() + to, [&](int a, int b) {
      const TKey &x = keys[size_t(a)], &y = keys[size_t(b)];
      return x.Index != y.Index ? x.Index < y.Index : x.Kind < y.Kind;
    });
    from = to + 1;
  }
  // Move the items (and their rows' check states) into that order.
  const int fixed = Grid->FixedRows();
  const TMovedEvent moved = Grid->OnRowMoved();
  // The row-moved handler is switched off during these moves and restored afterwards, so it does
  // not react to them.
  Grid->SetOnRowMoved(nullptr);
  std::vector<int> now(perm.size()); // the original index of the item at each place
  for (int i = 0; i < n; ++i)
    now[size_t(i)] = i;
  // perm[p] is the original index due at place p. It is found in now at j, moved from j to p, and
  // now is rotated the same way. For example, with perm starting 1, 0, p 0 finds j 1, moves it,
  // and now becomes 1, 0.
  for (int p = 0; p < n; ++p) {
    const int j = int(std::find(now.begin() + p, now.end(), perm[size_t(p)]) - now.begin());
    if (j == p) continue;
    FItems->Move(j, p);
    // The grid row moves only if it exists.
    if (j + fixed < Grid->RowCount()) Grid->MoveRow(j + fixed, p + fixed);
    std::rotate(now.begin() + p, now.begin() + j, now.begin() + j + 1);
  }
  Grid->SetOnRowMoved(moved);
}

void TwizValues::Grid_SelectCell(TObject *Sender, int iCol, int iRow, bool &CanSelect) {
  TCustomListWizard::Grid_SelectCell(Sender, iCol, iRow, CanSelect);
  // The empty row of an empty list takes a typed parameter.
  if (!CanSelect && GetItemCount() == 0) CanSelect = true;
}

void TwizValues::Grid_GetCell(TObject *, int iCol, int iRow, QString &Value) {
  // Title rows keep their text.
  if (iRow < Grid->FixedRows()) return; // the titles
  const int i = iRow - Grid->FixedRows();
  const TwizValues_Item *item = Items(i);
  if (!item) {
    // The row just past the last item shows "*" as its number, marking the row where a new
    // parameter is typed.
    Value = iCol == colNumber && i == GetItemCount() ? u"*"_s : QString();
    return;
  }
  switch (iCol) {
  case colNumber:
    Value = QString::number(i + 1);
    break;
  case colParameter:
    Value = item->Parameter;
    break;
  case colFormat:
    Value = item->Format;
    break;
  case colColor:
    Value = ColorToText(item->Font.Color);
    break;
  case colSize:
    Value = QString::number(item->Font.Size);
    break;
  case colStyle:
    Value = FontStyleLetters(item->Font.Style);
    break;
  case colFont:
    Value = item->Font.Name;
    break;
  case colBackground:
    Value = ColorToText(item->Background);
    break;
  default:
    break;
  }
}

void TwizValues::Grid_SetCell(TObject *, int iCol, int iRow, const QString &Value) {
  const int i = iRow - Grid->FixedRows();
  TwizValues_Item *item = Items(i);
  if (!item) {
    // Typing a name into the row after the last item adds it as a new item; other cells there are
    // ignored.
    if (iCol == colParameter && i == GetItemCount() && !Value.isEmpty()) AddItem(Value);
    return;
  }
  switch (iCol) {
  case colParameter:
    // A new name, compared ignoring case, resets the column to -1, i.e. the first column of that
    // name; a change of case only keeps the column.
    if (!SameText(Value, item->Parameter)) item->Column = -1;
    item->Parameter = Value;
    // Keeps the list's own text in step with the item.
    FItems->SetStrings(i, Value);
    break;
  case colFormat:
    item->Format = Value;
    break;
  case colColor:
    item->Font.Color = TextToColor(Value);
    break;
  case colSize:
    item->Font.Size = StrToInt(Value);
    break;
  case colStyle:
    // Accepts style letters or style words, as ParseFontText reads them.
    item->Font.Style = ParseFontText(Value);
    break;
  case colFont:
    item->Font.Name = Value;
    break;
  case colBackground:
    item->Background = TextToColor(Value);
    break;
  default:
    break;
  }
}

void TwizValues::Grid_Draw(TObject *, int iCol, int iRow, QRect Rect, TGridDrawState State, QString &Text) {
  const TwizValues_Item *item = Items(iRow - Grid->FixedRows());
  QPainter *canvas = Grid->Canvas();
  if (!item || !canvas || iRow < Grid->FixedRows()) return;
  // Colour cells show a swatch inset from the cell's edges instead of text; no colour leaves the
  // cell blank.
  if (iCol == colColor || iCol == colBackground) {
    const TColor c = iCol == colColor ? item->Font.Color : item->Background;
    Text.clear();
    if (c != clNone) canvas->fillRect(Rect.adjusted(4, 2, -4, -2), ToQColor(c, Grid->palette()));
  } else if (iCol == colStyle && !(State & (gdSelected | gdFocused | gdFixed))) {
    QFont f = canvas->font();
    f.setBold(item->Font.Style & fsBold);
    f.setItalic(item->Font.Style & fsItalic);
    f.setUnderline(item->Font.Style & fsUnderline);
    f.setStrikeOut(item->Font.Style & fsStrikeOut);
    canvas->setFont(f);
  }
}

void TwizValues::Grid_GetEditList(TObject *, int iCol, int, TStrings *List) {
  if (!List) return;
  // Colour, style and font columns get their pick lists; any other column leaves List as it is.
  if (iCol == colColor || iCol == colBackground)
    List->Assign(FColors);
  else if (iCol == colStyle)
    List->Assign(FStyles);
  else if (iCol == colFont)
    List->Assign(FFonts);
}

void TwizValues::Grid_GetEditStyle(TObject *, int iCol, int iRow, TEditStyle &Style) {
  const bool pick =
      iRow >= Grid->FixedRows() && (iCol == colColor || iCol == colStyle || iCol == colFont || iCol == colBackground);
  // In data rows, pick lists are used for the colour, style, font and background columns; the
  // parameter, format and size columns are typed.
  Style = pick ? esPickList : esSimple;
}
