#pragma once
// The wizard whose page edits an ordered list of owned item components in a grid: add, insert,
// delete, clear, move up and down, and check all or none when the grid has row check boxes.
// The check state of a row stays with its item when items move, are inserted or deleted.
#include "Classes.h"
#include "Component.h"
#include "tqControls.h"
#include "tqFunctions.h"
#include "tqWizards.h"
#include <QLabel>
#include <QToolButton>
#include <functional>

// A component class chosen at run time: how to make one and how to recognise one.
struct TItemClass {
  std::function<TComponent *(TComponent *AOwner)> Create;
  std::function<bool(const TObject *)> IsInstance;
  explicit operator bool() const { return bool(Create); }
  template <class T> static TItemClass Of() {
    return {[](TComponent *AOwner) -> TComponent * { return new T(AOwner); },
            [](const TObject *o) { return dynamic_cast<const T *>(o) != nullptr; }};
  }
};

class TCustomListWizard : public TCustomWizard {
  Q_OBJECT
public:
  explicit TCustomListWizard(QWidget *AOwner = nullptr);
  ~TCustomListWizard() override;

  TTabSheet *List_Page;
  QWidget *Header;
  QLabel *Instructions;
  QWidget *Detail_Panel;
  QLabel *Detail_Label;
  TtqGrid *Grid;
  QWidget *Grid_Buttons;
  QToolButton *Grid_Up, *Grid_Down, *Grid_Add, *Grid_Delete, *Grid_Clear, *Grid_All, *Grid_None;

  void FormCreate(TObject *Sender) override;
  void FormShow(TObject *Sender) override;

  void BeginUpdate() { ++FUpdateState; }
  void EndUpdate();
  bool IsUpdating() const { return FUpdateState > 0; }

  int GetItemCount() const { return FItems ? FItems->Count() : 0; }
  // The item at Index when it is of ItemClass, else nullptr.
  TComponent *GetItem(int Index) const;
  TComponent *AddItem(const QString &Text) { return InsertItem(GetItemCount(), Text); }
  int SelectCount() const { return FGrid_Selected; }
  TStrings *Items() const { return FItems.get(); }

  // The handlers of the grid's cell selection and of the item list's change.
  virtual void Grid_SelectCell(TObject *Sender, int iCol, int iRow, bool &CanSelect);
  virtual void Grid_Update(TObject *Sender);
  // Creates an ItemClass item and puts it at Index with Text; raises without an ItemClass.
  virtual TComponent *InsertItem(int Index, const QString &Text);
  virtual bool IsItem(int Index);
  // A double click on an item; true makes the grid refresh.
  virtual bool EditItem(int Index);

  void Grid_UpClick(TObject *Sender);
  void Grid_DownClick(TObject *Sender);
  // From a button (Sender given) after the current item, from the Insert key at it.
  void Grid_AddClick(TObject *Sender);
  void Grid_DeleteClick(TObject *Sender);
  void Grid_ClearClick(TObject *Sender);
  void Grid_AllClick(TObject *Sender);
  void Grid_NoneClick(TObject *Sender);
  void Grid_EditClick(TObject *Sender);
  void Grid_KeyDown(TObject *Sender, int &Key, Qt::KeyboardModifiers Shift);
  void Grid_MouseDown(TObject *Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, bool DoubleClick, int X,
                      int Y);
  void Grid_RowChecked(TObject *Sender, int iRow, bool &Checked);

protected:
  // True without row check boxes; else the check state of the item's row (true outside the grid).
  bool GetSelected(int Index) const;
  bool Selected(int Index) const { return GetSelected(Index); }

  int FUpdateState = 0;
  std::unique_ptr<TComponentStringList> FItems; // owns its items; a freed item drops out
  int FGrid_Selecting = 0;
  int FGrid_Selected = 0;
  TItemClass ItemClass;

private:
  int DataRow() const { return Grid->Row() - Grid->FixedRows(); }
  int CountChecked() const;
  void SelectButtons(bool CanSelect, int Index);
};
