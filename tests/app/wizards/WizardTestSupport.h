#pragma once
// What the wizard tests share: the shipped catalog with settings in a temporary folder, the
// simulator as a program, and a way to find a wizard's controls by name.
#include "LinkCatalog.h"
#include "LinkPeers.h"
#include "TestSupport.h"
#include "ksConnectionWizard.h"
#include <gtest/gtest.h>

template <class T> T *Find(QWidget *Form, const char *Name) {
  T *w = Form->findChild<T *>(QString::fromLatin1(Name));
  if (!w) ADD_FAILURE() << "no control " << Name;
  return w;
}

#include <QTreeWidgetItemIterator>
// The nodes of a tree combo box as paths joined by "\".
struct TTreeComboBoxItems {
  QStringList Paths;
  explicit TTreeComboBoxItems(TtqTreeComboBox *Combo) {
    for (QTreeWidgetItemIterator it(Combo->TreeList()); *it; ++it) {
      QString path = (*it)->text(0);
      for (QTreeWidgetItem *p = (*it)->parent(); p; p = p->parent())
        path = p->text(0) + u'\\' + path;
      Paths << path;
    }
  }
  bool Has(const QString &Path) const { return Paths.contains(Path); }
};
