#pragma once
// The small dialog with which the user adds or changes the value filter of one column: a column
// and a lower and/or upper bound.
#include "ksFiles.h"
#include "rtlBase.h"
#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;
class TtqEdit;

class TdlgFilterAdd : public QDialog, public TObject {
  Q_OBJECT
public:
  explicit TdlgFilterAdd(QWidget *AOwner = nullptr);
  ~TdlgFilterAdd() override;

  QLabel *Instructions;
  QComboBox *Column;
  TtqEdit *Min, *Max;
  QPushButton *OK, *Cancel;

  // Shows the dialog modally with Columns offered (kept when empty) and Filters kept for the
  // bounds of a column that already has a filter; true when closed with OK.
  bool Execute(const QStringList &Columns, const TksFilters *Filters);
  // Fills the column list and keeps Filters; what Execute does before it shows the dialog.
  void Prepare(const QStringList &Columns, const TksFilters *Filters);

  TksFilter Filter() const;
  void SetFilter(const TksFilter &Value);

  void Column_Change(TObject *Sender);
  void NumericKeyPress(TObject *Sender, QChar &Key);
  // Closes with OK when the filter is valid, else tells what is wrong; true when it closed.
  bool OK_Execute(TObject *Sender);

private:
  const TksFilters *FFilters = nullptr;
};

// The one dialog of the program, made on first use.
TdlgFilterAdd *dlgFilterAdd(QWidget *Owner = nullptr);
