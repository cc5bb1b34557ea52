#pragma once
// Quillet's table window: the records of one data file on a grid that keeps no cells of its
// own, records the filters exclude set apart, the current row following the record selected
// in the other windows.
#include "ksChildForm.h"
#include "tqControls.h"

class TfrmTable : public TCustomChildForm {
  Q_OBJECT
public:
  explicit TfrmTable(QWidget *AOwner = nullptr);

  TtqGrid *Grid;

  void FormCreate(TObject *Sender) override;
  void DataChanged(TObject *Sender) override;
  void SelectRecord(TObject *Sender, TDateTime DateTime, double Depth, int iRecord) override;

  void GridGetCell(TObject *Sender, int iCol, int iRow, QString &Value);
  void GridPreDrawCell(TObject *Sender, int iCol, int iRow, QRect Rect, TGridDrawState State, QString &Text);
  void GridSelectCell(TObject *Sender, int iCol, int iRow, bool &CanSelect);
  void GridTopLeftChanged(TObject *Sender);

protected:
  void resizeEvent(QResizeEvent *event) override;

private:
  void KeepEndInView();
  bool FEndQueued = false;
  // Raised while the program itself moves the current cell, so the move is not reported back
  // to the other windows as the user's selection.
  int FMoving = 0;
};

// The title row's text of a column: "Temperature:" with units "(degC)" gives
// "Temperature", a line break and "(degC)".
QString TableColumnTitle(const QString &Title, const QString &Units);

// Puts the table window into the child-window register (Quillet only).
void RegisterTableForm();
