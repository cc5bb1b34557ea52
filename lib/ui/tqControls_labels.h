#pragma once
// Labelled controls: a label that keeps beside its control, and the panel and edit that carry
// such labels.
#include "Classes.h"
#include "SysUtils.h"
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <array>
#include <functional>
#include <vector>

enum TLabelPosition { lpAbove, lpBelow, lpLeft, lpRight };
using TLabelPositions = unsigned; // bit set of 1u << TLabelPosition
constexpr TLabelPositions LabelPos(TLabelPosition p) { return 1u << p; }
enum TTextLayout { tlTop, tlCenter, tlBottom };

// A label that places itself beside its FocusControl. It lives in the control's parent but
// belongs to the control, which frees it.
class TtqBoundLabel : public QLabel, public TObject {
  Q_OBJECT
public:
  // Named "SubLabel", centred, spacing 3, to the left; the caption is the owner's name.
  explicit TtqBoundLabel(QWidget *AOwner = nullptr);

  int Spacing() const { return FLabelSpacing; }
  void SetSpacing(int Value);
  TLabelPosition Position() const { return FLabelPosition; }
  void SetPosition(TLabelPosition Value);
  TTextLayout Layout() const { return FLayout; }
  void SetLayout(TTextLayout Value);
  QWidget *FocusControl() const { return FFocusControl; }
  void SetFocusControl(QWidget *Value);
  QString Caption() const { return text(); }
  void SetCaption(const QString &Value);
  // Shown beside its control: the label and the control are visible and the caption is not empty.
  bool Shown() const;
  // Re-places the label beside its control; not shown, it covers the control.
  void AdjustBounds();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void changeEvent(QEvent *event) override;

private:
  int FLabelSpacing = 3;
  TLabelPosition FLabelPosition = lpLeft;
  TTextLayout FLayout = tlCenter;
  QPointer<QWidget> FFocusControl;
  bool FPlacing = false;
};

// Keeps a control's bound labels in step with it (parent, enabled state, reading direction,
// bounds) and shows each one when the control is visible and Wanted says so.
class TBoundLabelFollower : public QObject {
  Q_OBJECT
public:
  TBoundLabelFollower(QWidget *Control, std::function<std::vector<TtqBoundLabel *>()> Labels,
                      std::function<bool(TtqBoundLabel *)> Wanted);
  // Sets each label's visibility by the rule and re-places it.
  void UpdateVisibility();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  QWidget *FControl;
  std::function<std::vector<TtqBoundLabel *>()> FLabels;
  std::function<bool(TtqBoundLabel *)> FWanted;
};

// A panel with one bound label and an optional caption drawn in its middle.
class TtqPanel : public QFrame, public TObject {
  Q_OBJECT
  Q_PROPERTY(QString text READ Caption WRITE SetCaption)
public:
  explicit TtqPanel(QWidget *AOwner = nullptr);
  ~TtqPanel() override;

  TtqBoundLabel *LabelOptions() const { return FLabel; }
  bool LabelVisible() const { return FLabelVisible; }
  void SetLabelVisible(bool Value);
  int LabelSpacing() const;
  void SetLabelSpacing(int Value);
  TLabelPosition LabelPosition() const;
  void SetLabelPosition(TLabelPosition Value);
  QString LabelCaption() const;
  void SetLabelCaption(const QString &Value);
  QString Caption() const { return FCaption; }
  void SetCaption(const QString &Value);

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QPointer<TtqBoundLabel> FLabel;
  bool FLabelVisible = true;
  QString FCaption;
  TBoundLabelFollower *FFollower;
};

class TtqEdit;

// The four labels of an edit, indexed by position.
class TtqEditLabelOptions : public TObject {
public:
  explicit TtqEditLabelOptions(TtqEdit *AControl) : FControl(AControl) {}
  TtqBoundLabel *GetLabel(TLabelPosition Index) const;
  // Copies Value's caption, spacing, layout and alignment onto the edit's label of that position.
  void SetLabel(TLabelPosition Index, const TtqBoundLabel *Value);
  TtqBoundLabel *Above() const { return GetLabel(lpAbove); }
  TtqBoundLabel *Below() const { return GetLabel(lpBelow); }
  TtqBoundLabel *Left() const { return GetLabel(lpLeft); }
  TtqBoundLabel *Right() const { return GetLabel(lpRight); }
  void Assign(const TtqEditLabelOptions &Source);

private:
  TtqEdit *FControl;
};

// The four label texts of an edit, indexed by position.
class TtqEditLabelCaptions : public TObject {
public:
  explicit TtqEditLabelCaptions(TtqEdit *AControl) : FControl(AControl) {}
  QString GetCaption(TLabelPosition Index) const;
  // A text that is not empty adds the position to the edit's LabelVisible.
  void SetCaption(TLabelPosition Index, const QString &Value);
  QString Above() const { return GetCaption(lpAbove); }
  void SetAbove(const QString &Value) { SetCaption(lpAbove, Value); }
  QString Below() const { return GetCaption(lpBelow); }
  void SetBelow(const QString &Value) { SetCaption(lpBelow, Value); }
  QString Left() const { return GetCaption(lpLeft); }
  void SetLeft(const QString &Value) { SetCaption(lpLeft, Value); }
  QString Right() const { return GetCaption(lpRight); }
  void SetRight(const QString &Value) { SetCaption(lpRight, Value); }
  void Assign(const TtqEditLabelCaptions &Source);

private:
  TtqEdit *FControl;
};

using TKeyPressEvent = TEvent<TObject *, QChar &>;

// An edit with up to four bound labels, one per position.
class TtqEdit : public QLineEdit, public TObject {
  Q_OBJECT
public:
  explicit TtqEdit(QWidget *AOwner = nullptr);
  ~TtqEdit() override;

  TLabelPositions LabelVisible() const { return FLabelVisible; }
  void SetLabelVisible(TLabelPositions Value);
  int LabelSpacing() const { return FLabelSpacing; }
  void SetLabelSpacing(int Value);
  TtqEditLabelOptions &LabelOptions() { return FLabelOptions; }
  TtqEditLabelCaptions &LabelCaptions() { return FLabelCaptions; }
  // The label of that position, created when missing.
  TtqBoundLabel *SetupInternalLabel(TLabelPosition Position);
  // Typed characters pass through it; a handler that sets Key to 0 swallows the key.
  const TKeyPressEvent &OnKeyPress() const { return FOnKeyPress; }
  void SetOnKeyPress(TKeyPressEvent Value) { FOnKeyPress = std::move(Value); }

protected:
  void keyPressEvent(QKeyEvent *event) override;

private:
  friend class TtqEditLabelCaptions;
  std::array<QPointer<TtqBoundLabel>, 4> FLabels;
  int FLabelSpacing = 3;
  TLabelPositions FLabelVisible = 0;
  TtqEditLabelOptions FLabelOptions{this};
  TtqEditLabelCaptions FLabelCaptions{this};
  TKeyPressEvent FOnKeyPress;
  TBoundLabelFollower *FFollower;
};
