#pragma once
// Combo boxes and list views: a combo box with a bound label and owner drawing, its items as
// strings, and a list whose items may carry check boxes.
#include "tqControls_labels.h"
#include <QComboBox>
#include <QListWidget>

class EOutOfResources : public Exception {
  using Exception::Exception;
};

// A combo box with one bound label, a read-only edit and a drop-down list as wide as its items.
// The state of an owner-drawn item, as the platform's flags.
enum TOwnerDrawStateFlag { odSelected = 1, odDisabled = 4, odFocused = 16, odDefault = 32, odComboBoxEdit = 4096 };
using TOwnerDrawState = int;
// Draws item Index (-1: the edit area with no item chosen) into Rect on the control's Canvas().
using TDrawItemEvent = TEvent<TObject *, int /*Index*/, const QRect &, TOwnerDrawState>;

class TtqCustomComboBox : public QComboBox, public TObject {
  Q_OBJECT
public:
  explicit TtqCustomComboBox(QWidget *AOwner = nullptr);
  ~TtqCustomComboBox() override;

  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);
  TtqBoundLabel *LabelOptions() const { return FLabel; }
  bool LabelVisible() const { return FLabelVisible; }
  void SetLabelVisible(bool Value);
  int LabelSpacing() const;
  void SetLabelSpacing(int Value);
  TLabelPosition LabelPosition() const;
  void SetLabelPosition(TLabelPosition Value);
  QString GetLabelCaption() const;
  QString LabelCaption() const { return GetLabelCaption(); }
  void SetLabelCaption(const QString &Value);
  int ItemWidth() const { return FItemWidth; } // kept for descendants
  void SetItemWidth(int Value) { FItemWidth = Value; }
  int DropDownWidth() const { return FDropDownWidth; }
  virtual void SetDropDownWidth(int Value);
  int DropDownMaxWidth() const { return FDropDownMaxWidth; }
  virtual void SetDropDownMaxWidth(int Value);
  bool DropDownAutoWidth() const { return FDropDownAutoWidth; }
  virtual void SetDropDownAutoWidth(bool Value);
  // The list's width on drop-down: at least the control's, room for the widest item when
  // DropDownWidth is 0 or less, capped by DropDownMaxWidth or else 500.
  virtual int GetDropDownWidth() const;
  void showPopup() override;

  // Owner-draw style: items and the edit area are drawn by OnDrawItem, or else as DrawText.
  bool OwnerDraw() const { return FOwnerDraw; }
  void SetOwnerDraw(bool Value);
  TDrawItemEvent OnDrawItem;
  QPainter *Canvas() const { return FCanvas; } // while an item is drawn
  // The text an owner-drawn item shows: for -1 the control's text; for "name=value" the value,
  // or the name when the value is empty; otherwise the item's text.
  QString DrawText(int Index) const;
  // Draws item Index into Rect as the owner-draw style does.
  void DrawItem(QPainter &Painter, int Index, const QRect &Rect, TOwnerDrawState State);

protected:
  void paintEvent(QPaintEvent *event) override;
  QPointer<TtqBoundLabel> FLabel;

private:
  bool FReadOnly = false;
  bool FLabelVisible = true;
  int FItemWidth = 0;
  int FDropDownWidth = 0;
  int FDropDownMaxWidth = 0;
  bool FDropDownAutoWidth = false;
  bool FOwnerDraw = false;
  QPainter *FCanvas = nullptr;
  TBoundLabelFollower *FFollower;
};

class TtqComboBox;

// The item list of a combo box as strings, objects kept in the items' data.
class TtqComboBoxStrings : public TStrings {
public:
  explicit TtqComboBoxStrings(QComboBox *AComboBox) : FComboBox(AComboBox) {}
  // With a TtqComboBox whose ValueSeperator is set, "name=value" lists the name and keeps the
  // value in Values at the same index.
  // The list refusing an item raises EOutOfResources "Unable to insert a line".
  void Insert(int Index, const QString &S) override;
  void Clear() override;
  void Delete(int Index) override;

protected:
  QString Get(int Index) const override;
  int GetCount() const override;
  TObject *GetObject(int Index) const override;
  void Put(int Index, const QString &S) override;
  void PutObject(int Index, TObject *AObject) override;

private:
  QComboBox *FComboBox;
};

// One value per item of a combo box; its objects are the items' objects.
class TtqComboBoxValues : public TStringList {
public:
  QComboBox *ComboBox = nullptr;

protected:
  TObject *GetObject(int Index) const override;
  void PutObject(int Index, TObject *AObject) override;
};

class TtqComboBox : public TtqCustomComboBox {
  Q_OBJECT
public:
  explicit TtqComboBox(QWidget *AOwner = nullptr);

  TtqComboBoxStrings &Items() { return FItems; }
  TtqComboBoxValues &Values() { return FValues; }
  void SetValues(const TStrings &Value) { FValues.Assign(Value); }
  QChar ValueSeperator() const { return FValueSeperator; }
  void SetValueSeperator(QChar Value) { FValueSeperator = Value; }

private:
  TtqComboBoxStrings FItems{this};
  TtqComboBoxValues FValues;
  QChar FValueSeperator = QChar(0);
};

// A list view: a list whose items may carry check boxes. A plain QListWidget is a list box.
class TListView : public QListWidget {
  Q_OBJECT
public:
  using QListWidget::QListWidget;
  bool Checkboxes() const { return FCheckboxes; }
  // Gives every item (and every item added later through AddItem) a check box.
  void SetCheckboxes(bool Value);
  QListWidgetItem *AddItem(const QString &Caption);

private:
  bool FCheckboxes = false;
};
