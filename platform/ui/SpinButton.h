#pragma once
// A pair of small up and down arrow buttons that step the number in their focus control, as
// the VCL's spin button: the owner's OnUpClick and OnDownClick do the stepping.
#include "rtlBase.h"
#include <QPointer>
#include <QWidget>

class QToolButton;

class TSpinButton : public QWidget, public TObject {
public:
  explicit TSpinButton(QWidget *parent = nullptr);
  QWidget *FocusControl() const { return FFocusControl; }
  void SetFocusControl(QWidget *Value) { FFocusControl = Value; }
  QToolButton *UpButton() const { return FUp; }
  QToolButton *DownButton() const { return FDown; }
  TNotifyEvent OnUpClick, OnDownClick;

private:
  QPointer<QWidget> FFocusControl;
  QToolButton *FUp, *FDown;
};
