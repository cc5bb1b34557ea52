#pragma once
// The splitter that keeps beside one control.
#include "AlignLayout.h"
#include "rtlBase.h"
#include <QPointer>
#include <QWidget>

class TtqSplitter : public QWidget, public TObject {
  Q_OBJECT
public:
  explicit TtqSplitter(QWidget *parent = nullptr);

  QWidget *FocusControl() const { return FFocusControl; }
  // Beside this control: same parent and alignment, 3 pixels thick, shown only when the control
  // is aligned to a side. Forgotten when the control is freed.
  void SetFocusControl(QWidget *Value);
  // Kept for the owner; the splitter itself does not apply it.
  int Percent() const { return FPercent; }
  void SetPercent(int value) { FPercent = value; }
  // After the user dragged the splitter.
  const TNotifyEvent &OnMoved() const { return FOnMoved; }
  void SetOnMoved(TNotifyEvent value) { FOnMoved = std::move(value); }
  // Re-places the splitter beside its control.
  void RequestAlign();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;

private:
  TAlign ControlAlign() const;
  int FPercent = 0;
  bool FMoving = false;
  QPointer<QWidget> FFocusControl;
  QPointer<TAlignLayout> FLayout; // the layout whose align changes we follow
  TNotifyEvent FOnMoved;
  QPoint FDownPos;
  int FDownExtent = 0;
  bool FDragging = false;
};
