#pragma once
// A character ruler over a few sample lines on which the user sets column breaks with the
// mouse: a click adds a break, a double click removes it, a drag moves it.
#include "Classes.h"
#include "ScrollCode.h"
#include "rtlBase.h"
#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

class QScrollBar;
class TSMBreakGrid;
class TSMBreakColumns;

// One break: the column before which it stands, counted in characters from the line's start.
class TSMBreakColumn : public TObject {
public:
  explicit TSMBreakColumn(TSMBreakColumns *Collection = nullptr) : FCollection(Collection) {}
  int Position() const { return FPosition; }
  void SetPosition(int Value);
  // Copies another break's position; anything else cannot be assigned.
  void Assign(const TObject *Source);

private:
  friend class TSMBreakColumns;
  TSMBreakColumns *FCollection;
  int FPosition = 0;
};

// The breaks in the order they were added; readers sort them.
class TSMBreakColumns : public TObject {
public:
  explicit TSMBreakColumns(TSMBreakGrid *ABreakGrid = nullptr) : FBreakGrid(ABreakGrid) {}
  int Count() const { return int(FItems.size()); }
  TSMBreakColumn *Items(int Index) const;
  void SetItems(int Index, const TSMBreakColumn *Value) { Items(Index)->Assign(Value); }
  TSMBreakColumn *Add();
  TSMBreakColumn *Insert(int Index);
  void Delete(int Index);
  void Clear();
  void Assign(const TSMBreakColumns &Source);
  TSMBreakGrid *BreakGrid() const { return FBreakGrid; }

private:
  friend class TSMBreakColumn;
  void Changed();
  TSMBreakGrid *FBreakGrid;
  std::vector<std::unique_ptr<TSMBreakColumn>> FItems;
};

using TSMScrollEvent = TEvent<TObject *, TScrollCode, int &>;

class TSMBreakGrid : public QWidget, public TObject {
  Q_OBJECT
public:
  explicit TSMBreakGrid(QWidget *parent = nullptr);
  ~TSMBreakGrid() override;

  TSMBreakColumns *Columns() const { return FColumns.get(); }
  void SetColumns(const TSMBreakColumns &Value);
  // The sample lines.
  TStrings *Rows() const { return FRows.get(); }
  // Takes the lines; the ruler scrolls to the longest (at least 10 characters).
  void SetRows(const TStrings &Value);
  bool Readonly() const { return FReadonly; }
  void SetReadonly(bool Value) { FReadonly = Value; }
  const TNotifyEvent &OnChangeColumns() const { return FOnChangeColumns; }
  void SetOnChangeColumns(TNotifyEvent value) { FOnChangeColumns = std::move(value); }
  const TSMScrollEvent &OnScrollHorizontal() const { return FOnScrollHorizontal; }
  void SetOnScrollHorizontal(TSMScrollEvent value) { FOnScrollHorizontal = std::move(value); }
  const TSMScrollEvent &OnScrollVertical() const { return FOnScrollVertical; }
  void SetOnScrollVertical(TSMScrollEvent value) { FOnScrollVertical = std::move(value); }

  // A scroll of either bar, as the bars report it; ScrollPos is the thumb's position.
  void ScrollHorizontal(TScrollCode ScrollCode, int ScrollPos);
  void ScrollVertical(TScrollCode ScrollCode, int ScrollPos);
  int ShiftX() const { return intBreakShiftX; }
  int ShiftY() const { return intBreakShiftY; }
  // Character cell width and line height in the grid's font.
  int CharWidth() const;
  int LineHeight() const;
  // The top of the text area in the drawing area (below the ruler band).
  int TextTop() const { return LineHeight() + 15; }

  QWidget *pbBreaks = nullptr;
  QScrollBar *sbBreakHorz = nullptr;
  QScrollBar *sbBreakVert = nullptr;

protected:
  void resizeEvent(QResizeEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void PaintBreaks();
  void MouseDown(const QPoint &Pos, bool Double);
  void MouseMove(const QPoint &Pos);
  void ChangeColumns();
  void BarAction(QScrollBar *Bar, int Action);
  std::unique_ptr<TSMBreakColumns> FColumns;
  std::unique_ptr<TStringList> FRows;
  bool FReadonly = false;
  int intBreakShiftX = 0;
  int intBreakShiftY = 0;
  int InDownMouse = -1;
  bool MousePressed = false;
  TNotifyEvent FOnChangeColumns;
  TSMScrollEvent FOnScrollHorizontal, FOnScrollVertical;
};
