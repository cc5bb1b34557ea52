/*
 * Builds one radio button per item text, with each button's id in the button group equal to its
 * item's index, so the checked id is the item index. The checked state lives only in the buttons.
 */
#include "RadioGroup.h"
#include <QRadioButton>
#include <QVBoxLayout>

TRadioGroup::TRadioGroup(QWidget *parent) : QGroupBox(parent), FButtons(new QButtonGroup(this)) {
  new QVBoxLayout(this);
  // idClicked comes only from user clicks; setChecked in SetItemIndex does not emit Clicked.
  connect(FButtons, &QButtonGroup::idClicked, this, [this] { emit Clicked(); });
}

void TRadioGroup::SetItems(const QStringList &Value) {
  // The index is read before the old buttons are deleted. For example, index 3 with a new list of
  // 2 items gives -1.
  const int index = ItemIndex();
  for (QAbstractButton *b : FButtons->buttons()) {
    FButtons->removeButton(b);
    delete b;
  }
  FItems = Value;
  for (int i = 0; i < FItems.size(); ++i) {
    auto *b = new QRadioButton(FItems[i], this);
    layout()->addWidget(b);
    FButtons->addButton(b, i);
  }
  SetItemIndex(index < FItems.size() ? index : -1);
}

int TRadioGroup::ItemIndex() const { return FButtons->checkedId(); }

void TRadioGroup::SetItemIndex(int Value) {
  // An id with no button, such as -1, unchecks whatever is checked.
  if (QAbstractButton *b = FButtons->button(Value)) {
    b->setChecked(true);
  } else if (QAbstractButton *checked = FButtons->checkedButton()) {
    // An exclusive group will not uncheck its last button by itself.
    FButtons->setExclusive(false);
    checked->setChecked(false);
    FButtons->setExclusive(true);
  }
}
