#pragma once
// Control value functions: reading and writing any control's value, items, enabled state and
// place, whatever its kind, and the list and tree searches behind them.
#include "Classes.h"
#include "PageControl.h"
#include "RadioGroup.h"
#include "SysUtils.h"
#include <QListWidget>
#include <QPointer>
#include <QTreeWidget>
#include <vector>

// A list of controls that does not own them; a freed control drops out by itself.
class TControlList : public TObject {
public:
  int Add(QWidget *AControl);
  QWidget *Extract(QWidget *Item);
  int Remove(QWidget *AControl);
  int IndexOf(const QWidget *AControl) const;
  void Insert(int Index, QWidget *AControl);
  QWidget *First() const { return GetItems(0); }
  QWidget *Last() const { return GetItems(Count() - 1); }
  QWidget *GetItems(int Index) const;
  QWidget *Items(int Index) const { return GetItems(Index); }
  void SetItems(int Index, QWidget *AControl);
  int Count() const;

private:
  void Pack() const;
  mutable std::vector<QPointer<QWidget>> FList;
};

// A control of the library that reads and writes its own value (the grid implements it).
class TControlValue {
public:
  virtual ~TControlValue() = default;
  virtual QString GetControlValueText() const = 0;
  // False when the value does not fit; the caller then treats the control as any other.
  virtual bool SetControlValueText(const QString &) { return false; }
};

enum TEnableOption : unsigned char { eoChildren = 1, eoLabels = 2, eoChildrenOnly = 4 };
using TEnableOptions = unsigned char;
constexpr TEnableOptions DefaultEnableOptions = eoChildren | eoLabels;

bool EnableControlTree(QWidget *Control, bool Enable, const std::vector<QWidget *> &Exclude,
                       TEnableOptions Options = DefaultEnableOptions);
bool EnableControls(QWidget *Control, bool Enable, TEnableOptions Options = DefaultEnableOptions);
bool EnableControlArray(const std::vector<QWidget *> &Controls, bool Enable);

// Replaces the items of a combo box, list view or list box, keeps the selection or selects
// Text, and with Index >= 0 places Text at Index.
void SetControlItems(QWidget *Control, const TStrings *Items, const QString &Text = QString(), int Index = -1);
void SetControlItemStrings(QWidget *Control, const QStringList &Items, const QString &Text = QString(), int Index = -1);
void SetControlItemIntegers(QWidget *Control, const std::vector<int> &Items, const QString &Text = QString(),
                            int Index = -1);

// -32768 means no value throughout. Button controls refuse text; they take numbers.
bool SetControlText(QWidget *Control, const QString &Value);
bool SetControlText(QTreeWidgetItem *Node, const QString &Value);
bool SetControlText(QListWidgetItem *Item, const QString &Value);
bool SetControlInteger(QWidget *Control, int Value);
bool SetControlFloat(QWidget *Control, double Value);
QString GetControlText(const QObject *Control, const QString &Default = QString(), int Index = 0);
QString GetControlText(const TStrings *Strings, const QString &Default = QString(), int Index = 0);
QString GetControlText(const QTreeWidgetItem *Node, const QString &Default = QString(), int Index = 0);
QString GetControlText(const QListWidgetItem *Item, const QString &Default = QString(), int Index = 0);
template <class T> int GetControlInteger(const T *Control, int Default = MissingValue, int Index = 0);
template <class T> double GetControlFloat(const T *Control, double Default = MissingDouble, int Index = 0);
// A disabled control is unchecked.
bool IsControlChecked(const QObject *Component);
bool IsControlChecked(const QListWidgetItem *Item);

// Tree search compares column 0 ignoring case. NodeType -1 matches any item type. A node's Data
// is the pointer kept as void* under Qt::UserRole of column 0.
QTreeWidgetItem *FindChildNode(const QTreeWidgetItem *Node, const QString &Text, int NodeType = -1, int StartIndex = 0);
QTreeWidgetItem *FindTreeNode(const QTreeWidget *Nodes, const QString &Text, int NodeType = -1, int StartIndex = 0);
QTreeWidgetItem *FindTreeNodeByData(const QTreeWidget *Nodes, const void *Data, int StartIndex = 0);
QString GetTreeNodePath(const QTreeWidgetItem *Node, const QString &Separator);

bool IsAncestorOf(const QObject *Ancestor, const QObject *Component);
// Visible up the parent chain, and the active page of every enclosing page control.
bool IsControlShowing(const QWidget *Control);
TTabSheet *GetParentTabSheet(QWidget *Control);
QWidget *FindParentForm(QWidget *Control);
QRect GetControlScreenRect(const QWidget *Control);

// Stacks the children of Container: aligned ones along the edges, the others one after another
// (vertically, or horizontally) in one column, with room for their bound labels when Options
// has 1. Alignment: vertical 1 centred, 2 right, else left; horizontal 4 middle, 5 bottom, else
// top. Margins of unaligned children are kept in the container's align layout when it has one.
void ArrangeControls(QWidget *Container, bool Horizontal, unsigned char Alignment, int Options);
// The margins ArrangeControls keeps for a control.
QMargins ControlMargins(const QWidget *Control);
void SetControlMargins(QWidget *Control, const QMargins &Margins);

namespace tqControlsDetail {
int TextToInteger(const QString &T, int Default);
double TextToFloat(const QString &T, double Default);
QString FloatText(double Value);
} // namespace tqControlsDetail

template <class T> int GetControlInteger(const T *Control, int Default, int Index) {
  return tqControlsDetail::TextToInteger(GetControlText(Control, QString::number(Default), Index), Default);
}
template <class T> double GetControlFloat(const T *Control, double Default, int Index) {
  return tqControlsDetail::TextToFloat(GetControlText(Control, tqControlsDetail::FloatText(Default), Index), Default);
}
