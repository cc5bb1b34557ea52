#pragma once
// Fixed-width columns set on a break grid over sample lines, given as column widths for
// SplitFixedWidths.
#include "SMBreakGrid.h"
#include "tqFunctions.h"
#include <QWidget>

class TFixedWidthFrame : public QWidget, public TObject {
  Q_OBJECT
public:
  explicit TFixedWidthFrame(QWidget *parent = nullptr);

  TSMBreakGrid *Grid;

  // Removes every break.
  void Clear();
  int ColumnCount() const;
  // The break positions, ascending.
  TIntegerArray Columns() const;
  // The first position, the distance between each pair of breaks, then -1 for the rest of the
  // line; just -1 without breaks.
  TIntegerArray ColWidths() const;
  // A break at character Value; returns the number of breaks before it.
  int AddColumn(int Value);
  // A break Value characters after the last one (at Value when there is none).
  int AddWidth(int Value);
  // Frames are not copied; assigning one is an error.
  void Assign(const TObject *Source);
  bool Modified() const { return FModified; }
  const TNotifyEvent &OnChange() const { return FOnChange; }
  void SetOnChange(TNotifyEvent value) { FOnChange = std::move(value); }

private:
  void Change(TObject *Sender);
  int FUpdateState = 0;
  bool FModified = false;
  TNotifyEvent FOnChange;
};
