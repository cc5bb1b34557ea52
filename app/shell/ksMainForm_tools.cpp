// The main window's helpers for groups of controls, instrument tool commands and the
// developer's image export.
#include "ImgList.h"
#include "ksCommon.h"
#include "ksInstruments.h"
#include "ksMainForm.h"
#include <QAbstractSpinBox>
#include <QAction>
#include <QGroupBox>

void TCustomMainForm::EnableGroup(QGroupBox *Box, bool Enabled) {
  if (!Box) return;
  Box->setEnabled(Enabled);
  for (QWidget *w : Box->findChildren<QWidget *>()) {
    w->setEnabled(Enabled);
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(w)) {
      QPalette p = spin->palette();
      p.setColor(QPalette::Disabled, QPalette::Base, p.color(QPalette::Active, QPalette::Window));
      spin->setPalette(p);
    }
  }
}

void TCustomMainForm::Tools_Popup(QAction *Sender) {
  if (!Sender) return;
  TCustomChildForm *child = ActiveChild();
  auto *ks = dynamic_cast<TksInstrument *>(child ? child->Instrument() : CurrentInstrument());
  Sender->setEnabled(ks && !ks->InstrumentType().isEmpty());
}

void TCustomMainForm::ExportActionImages() {
  if (!Catalog) return;
  // The actions as the export knows them: a named command with an image of one list.
  TImageList images(nullptr, 16, 16);
  TActionList list;
  list.SetImages(&images);
  for (QAction *a : Actions()->Actions()) {
    if (a->objectName().isEmpty() || a->icon().isNull()) continue;
    auto *action = new TCustomAction(&list);
    action->SetName(a->objectName());
    action->SetImageIndex(images.Add(a->icon().pixmap(16, 16).toImage()));
  }
  Catalog->ExportImages(&list, false);
}
