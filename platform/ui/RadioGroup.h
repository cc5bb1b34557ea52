#pragma once
// A group box of radio buttons made from a list of item texts, with the checked item's index,
// as the VCL's radio group.
#include <QButtonGroup>
#include <QGroupBox>
#include <QStringList>

class TRadioGroup : public QGroupBox {
  Q_OBJECT
public:
  explicit TRadioGroup(QWidget *parent = nullptr);
  QStringList Items() const { return FItems; }
  // The buttons are made anew; the checked index is kept while it is still an item.
  void SetItems(const QStringList &Value);
  int ItemIndex() const; // -1: none checked
  void SetItemIndex(int Value);

signals:
  void Clicked();

private:
  QStringList FItems;
  QButtonGroup *FButtons;
};
