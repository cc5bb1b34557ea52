// The main window's commands on its child windows: action states, activation and the mirror of
// the active window in the ribbon, fonts, and the creation of windows of every registered kind.
#include "ExceptionGuard.h"
#include "PageControl.h"
#include "Ribbon.h"
#include "ksActionIcons.h"
#include "ksCommon.h"
#include "ksDockLayout.h"
#include "ksFileMenu.h"
#include "ksFiles.h"
#include "ksInstruments.h"
#include "ksMainForm.h"
#include "tqBufferControl.h"
#include "tqFunctions.h"
#include "tqWizards.h"
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QTimer>
#include <QToolButton>

namespace {
QString Latin(const char *s) { return QString::fromLatin1(s); }
} // namespace

// Depth-first in child order: each widget child is tested itself before its own subtree is
// searched, so the first match in that order is returned, and nullptr when the whole tree holds
// none.
TtqBufferControl *TCustomMainForm::TerminalView(const QWidget *Child) {
  // The view has no meta-object of its own, so it is found by its type among the widgets. Only
  // widgets are looked into, not a chart's tens of thousands of plot objects: this runs at every
  // update of the actions.
  if (!Child) return nullptr;
  for (QObject *o : Child->children()) {
    if (!o->isWidgetType()) continue;
    if (auto *view = dynamic_cast<TtqBufferControl *>(o)) return view;
    // The static_cast rests on the isWidgetType test above, which lets only widgets reach this
    // line.
    if (TtqBufferControl *view = TerminalView(static_cast<QWidget *>(o))) return view;
  }
  return nullptr;
}

// A window counts as a terminal either by a class named TfrmTerminal in its meta-object chain or
// by holding a view anywhere below it; a null window is never one.
bool TCustomMainForm::IsTerminalWindow(const QWidget *Child) {
  return Child && (Child->inherits("TfrmTerminal") || TerminalView(Child));
}

// ---- action states ----

void TCustomMainForm::ActionsExecute(TObject *Sender) {
  // Runs before the action's own handler: the connect command sees the connection as it is,
  // not the check its click toggled.
  QAction *connectAction = Action(QStringLiteral("Port_Connect"));
  // With no current instrument the check is simply cleared, so a missing instrument reads as not
  // connected.
  TCustomInstrument *instrument = CurrentInstrument();
  connectAction->setChecked(instrument && instrument->Connected());
  // While connected, the terminal's connect button carries the disconnect action instead, so one
  // button both connects and disconnects.
  if (FTerminalConnect)
    FTerminalConnect->setDefaultAction(connectAction->isChecked() ? Action(QStringLiteral("Port_Disconnect"))
                                                                  : connectAction);
  QAction *record = Action(QStringLiteral("Record_Start"));
  // "Recording" needs all three at once: the action checked, the action enabled and the active
  // window really recording; any one missing shows "Record".
  record->setText(record->isChecked() && record->isEnabled() && IsRecording(ActiveChild()) ? tr("Recording")
                                                                                           : tr("Record"));
  // The time-stamp button is down unless None is chosen.
  Action(QStringLiteral("Port_TimeStamp"))->setChecked(!Action(QStringLiteral("Port_TimeStamp_None"))->isChecked());
  // Buttons show their checkable action's state by themselves, so there is nothing to push.
  (void)Sender;
}

// The font actions follow whether any child is active, while the paragraph actions are switched
// off here whatever the window.
void TCustomMainForm::Format_Update(TObject *) {
  const bool any = ActiveChild() != nullptr;
  for (const char *n : {"Format_Bold", "Format_Italic", "Format_Underline", "Format_StrikeOut", "Format_FontEdit",
                        "Format_FontGrow", "Format_FontShrink"})
    Action(Latin(n))->setEnabled(any);
  for (const char *n : {"Format_Bullets", "Format_AlignLeft", "Format_AlignCenter", "Format_AlignRight"})
    Action(Latin(n))->setEnabled(false);
}

// ---- activation ----

void TCustomMainForm::Child_Activate(TObject *Sender) {
  // While the main window closes, activation is ignored and FActiveChild keeps its last value.
  if (FClosing) return;
  // A sender that is not a child form, or null, clears the active child, and every header is then
  // drawn inactive.
  FActiveChild = dynamic_cast<TCustomChildForm *>(Sender);
  for (TCustomChildForm *c : Children())
    c->SetHeaderActive(c == FActiveChild);
  // A terminal window shows the terminal tab and brings it to the front only if it was hidden
  // before; any other child hides it; with no child the tab is left as it is.
  if (FActiveChild && IsTerminalWindow(FActiveChild)) {
    const bool hidden = !FToolbar->TabVisible(FTerminalPage);
    FToolbar->SetTabVisible(FTerminalPage, true);
    if (hidden) FToolbar->SetActivePage(FTerminalPage);
  } else if (FActiveChild) {
    FToolbar->SetTabVisible(FTerminalPage, false);
  }
  // If the current page is now hidden, for example the terminal page just hidden above, the ribbon
  // falls back to Home when Home is visible.
  TRibbonPage *active = FToolbar->ActivePage();
  if (!active || !FToolbar->TabVisible(active))
    if (FToolbar->TabVisible(FHomePage)) FToolbar->SetActivePage(FHomePage);
  // The ribbon then mirrors the newly active window's font, options and port.
  Child_Update(Sender);
}

void TCustomMainForm::Child_Update(TObject *) {
  if (FLayout) FLayout->Update_Captions(FPages);
  // The controls written below must not act as the user's input.
  ++FPortChange;
  // TDone undoes the increment however the function is left, an exception included, so FPortChange
  // stays balanced when these updates nest.
  struct TDone {
    int &n;
    ~TDone() { --n; }
  } done{FPortChange};
  TCustomChildForm *child = ActiveChild();
  auto check = [this](const char *n, bool on) { Action(Latin(n))->setChecked(on); };
  if (child) {
    const QFont f = child->font();
    // A family missing from the list is written as edit text, so the box still shows the window's
    // font.
    if (int i = FFormat_FontName->findText(f.family()); i >= 0)
      FFormat_FontName->setCurrentIndex(i);
    else
      FFormat_FontName->setEditText(f.family());
    FFormat_FontSize->setEditText(QString::number(f.pointSize()));
    check("Format_Bold", f.bold());
    check("Format_Italic", f.italic());
    check("Format_Underline", f.underline());
    check("Format_StrikeOut", f.strikeOut());
  }
  // The pointer converts to bool: the Format group is usable only while some child is active.
  if (auto *g = FHomePage->findChild<TRibbonGroup *>(QStringLiteral("Format_Toolbar"))) g->setEnabled(child);
  if (child && IsTerminalWindow(child)) {
    // The terminal window's options, from its properties or else from its view.
    TtqBufferControl *view = TerminalView(child);
    // Each option takes the window's dynamic property when it is set and otherwise the fallback,
    // which usually comes from the view and is false without one.
    auto flag = [&](const char *property, bool fallback) {
      const QVariant v = child->property(property);
      return v.isValid() ? v.toBool() : fallback;
    };
    const QVariant stampProperty = child->property("TimeStamp");
    // Property first, then the view, then tmNone. Example: no TimeStamp property and a view set to
    // tmRelative give stamp == tmRelative, which checks Relative and TimeStamp and clears None and
    // DateTime.
    const int stamp = stampProperty.isValid() ? stampProperty.toInt() : view ? int(view->TimeStamp()) : int(tmNone);
    // LocalEcho has no view to fall back on: it stays unchecked unless the window's property says
    // otherwise.
    check("Port_LocalEcho", flag("LocalEcho", false));
    check("Port_WordWrap", flag("WordWrap", view && view->WordWrap()));
    check("Port_TimeStamp_None", stamp == tmNone);
    check("Port_TimeStamp_DateTime", stamp == tmDateTime);
    check("Port_TimeStamp_Relative", stamp == tmRelative);
    check("Port_TimeStamp", stamp != tmNone);
    check("Port_Hex", flag("Hex", view && view->Hex()));
    check("Port_Codes", flag("Codes", view && view->Codes()));
    check("Port_ExtChars", flag("ExtChars", view && view->ExtChars()));
  }
  // Only the relative mode has its own icon; None and DateTime both show the general time-stamp
  // icon.
  Action(QStringLiteral("Port_TimeStamp"))
      ->setIcon(ActionIcon(Action(QStringLiteral("Port_TimeStamp_Relative"))->isChecked()
                               ? QStringLiteral("Port_TimeStamp_Relative")
                               : QStringLiteral("Port_TimeStamp")));
  // With no active child the current instrument stands in; a child without an instrument yields
  // null and the connect check is cleared.
  TCustomInstrument *instrument = child ? child->Instrument() : CurrentInstrument();
  check("Port_Connect", instrument && instrument->Connected());
  check("Record_Start", IsRecording(child));
  // The port fields are filled only for a TksInstrument; with any other instrument they keep
  // whatever they showed before.
  if (auto *ks = dynamic_cast<TksInstrument *>(instrument)) {
    FTerminal_Port->setEditText(ks->PortName());
    // A baud rate of 0 leaves the COM field untouched.
    if (ks->BaudRate() != 0) {
      QString com = FormatCOMPortText(QString(), int(ks->BaudRate()), ParityNames.value(ks->Parity()),
                                      DataBitsNames.value(ks->DataBits()), StopBitsNames.value(ks->StopBits()),
                                      ks->FlowControl());
      // Everything up to and including the first colon is cut; with no colon indexOf gives -1 and
      // mid(0) keeps the whole text.
      FTerminal_Port_COM->setEditText(com.mid(com.indexOf(u':') + 1)); // the settings without a device
    }
    // A field the user is typing in is not overwritten, because every update passes here.
    if (!ks->TCPHost().isEmpty() && !FTerminal_Port_TCP->hasFocus()) {
      FTerminal_Port_TCP->setEditText(FormatTCPAddress(QStringLiteral("tcp"), ks->TCPHost(), ks->TCPPort()));
      // Every data update passes here: the settings file is written only when the top changes.
      const QString address = ks->TCPHost() + u':' + QString::number(ks->TCPPort());
      // A port of 0 or less is shown but never stored, and nothing is stored when there is no
      // Catalog.
      if (ks->TCPPort() > 0 && Catalog && Catalog->TCPAddress() != address) Catalog->SetTCPAddress(address);
    }
    if (!ks->BLEDevice().isEmpty() && !FTerminal_Port_BLE->hasFocus()) {
      FTerminal_Port_BLE->setEditText(FormatBLEAddress(QStringLiteral("ble"), ks->BLEDevice()));
      // As with TCP, the setting is written only when the device differs from the stored one.
      if (Catalog && Catalog->BLEDevice() != ks->BLEDevice()) Catalog->SetBLEDevice(ks->BLEDevice());
    }
  }
  // Port_Change receives the child even when it is null.
  Port_Change(child);
  // The connect button, the Record text and the time-stamp button are derived last, from the
  // checks set above.
  ActionsExecute(nullptr);
}

// ---- fonts ----

// clang-format off
int TCustomMainForm::GrowFontSize(int Size) {
  // Steps: below 5 gives 5, 5 to 11 grow by one, 12 to 26 by two, 27 and above by twelve.
  // Examples: 3→5, 11→12, 12→14, 26→28, 40→52.
  if (Size < 5) return 5;
  if (Size < 12) return Size + 1;
  if (Size < 27) return Size + 2;
  return Size + 12; // 27 grows to 39: a deliberate jump past the large sizes, not a slip for 2
}

// Steps: above 28 drops straight to 28, 13 to 28 shrink by two, 6 to 12 by one, and 5 or less
// gives 5. Examples: 39→28, 28→26, 13→11, 12→11, 6→5, 3→5. It is not the exact inverse of growing:
// 13 shrinks to 11 but 11 grows to 12.
int TCustomMainForm::ShrinkFontSize(int Size) {
  if (Size > 28) return 28;
  if (Size > 12) return Size - 2;
  if (Size > 5) return Size - 1;
  return 5;
}
// clang-format on

void TCustomMainForm::SetChildFont(const QFont &Font) {
  // Without an active child nothing happens; otherwise the ribbon is refreshed from the font the
  // window now reports.
  TCustomChildForm *child = ActiveChild();
  if (!child) return;
  child->setFont(Font);
  Child_Update(child);
}

// The sender picks which part of the font changes; any other sender returns before the font is
// touched.
void TCustomMainForm::Format_Change(QObject *Sender) {
  TCustomChildForm *child = ActiveChild();
  if (!child) return;
  QFont f = child->font();
  if (Sender == Action(QStringLiteral("Format_FontEdit"))) {
    // A string QFont::fromString cannot parse leaves the window's font unchanged.
    if (!f.fromString(FFontDialogFont)) return;
  } else if (Sender == FFormat_FontName) {
    // An empty name is ignored and keeps the current family.
    if (!FFormat_FontName->currentText().isEmpty()) f.setFamily(FFormat_FontName->currentText());
  } else if (Sender == FFormat_FontSize) {
    bool ok = false;
    // Surrounding blanks are trimmed: " 12 " sets 12 points, while "abc", "0" or a negative number
    // leave the size alone.
    const int size = FFormat_FontSize->currentText().trimmed().toInt(&ok);
    if (ok && size > 0) f.setPointSize(size);
  } else if (Sender == Action(QStringLiteral("Format_FontGrow"))) {
    // For example, a 27-point font becomes 39 and a 10-point one becomes 11.
    f.setPointSize(GrowFontSize(f.pointSize()));
  } else if (Sender == Action(QStringLiteral("Format_FontShrink"))) {
    f.setPointSize(ShrinkFontSize(f.pointSize()));
  } else {
    return;
  }
  SetChildFont(f);
}

// Each style command reads its action's checked state, already toggled by the click, and applies
// it to a copy of the window's font.
void TCustomMainForm::Format_BoldExecute(TObject *) {
  if (TCustomChildForm *child = ActiveChild()) {
    QFont f = child->font();
    f.setBold(Action(QStringLiteral("Format_Bold"))->isChecked());
    SetChildFont(f);
  }
}

void TCustomMainForm::Format_ItalicExecute(TObject *) {
  if (TCustomChildForm *child = ActiveChild()) {
    QFont f = child->font();
    f.setItalic(Action(QStringLiteral("Format_Italic"))->isChecked());
    SetChildFont(f);
  }
}

void TCustomMainForm::Format_UnderlineExecute(TObject *) {
  if (TCustomChildForm *child = ActiveChild()) {
    QFont f = child->font();
    f.setUnderline(Action(QStringLiteral("Format_Underline"))->isChecked());
    SetChildFont(f);
  }
}

void TCustomMainForm::Format_StrikeOutExecute(TObject *) {
  if (TCustomChildForm *child = ActiveChild()) {
    QFont f = child->font();
    f.setStrikeOut(Action(QStringLiteral("Format_StrikeOut"))->isChecked());
    SetChildFont(f);
  }
}

void TCustomMainForm::Format_FontEditExecute(TObject *) {
  // The active window's font is kept as a string for the font-edit path of Format_Change; without
  // an active child the stored string stays as it was.
  if (TCustomChildForm *child = ActiveChild()) FFontDialogFont = child->font().toString();
}

// The group's option button runs the same FontEdit action as the ribbon.
void TCustomMainForm::Format_ToolbarOptionClick() { Action(QStringLiteral("Format_FontEdit"))->trigger(); }

// ---- child windows ----

void TCustomMainForm::Update_Children(TObject *) {
  // Skipped while no layout exists or a workspace is being read; once the layout holds no child,
  // window numbering starts again at 1.
  if (!FLayout || FReadingWorkspace > 0) return;
  FLayout->Update_Children();
  if (FLayout->ChildCount() == 0) FChildIndex = 0;
}

void TCustomMainForm::Pages_Change() {
  // The layout is told of the active tab, or of the whole page control when no tab is active.
  if (TTabSheet *page = FPages->ActivePage())
    FLayout->Update_Pages(page);
  else
    FLayout->Update_Pages(FPages);
}

// A null form class creates nothing and leaves the workspace unmodified; any other creation marks
// it modified first.
TCustomChildForm *TCustomMainForm::CreateChild(const TChildFormClass &FormClass, const QString &Caption) {
  if (!FormClass) return nullptr;
  SetModified(true);
  TCustomChildForm *form = FormClass(this);
  form->SetOnUpdate(TNotifyEvent::Bind(this, [this](TObject *s) {
    if (FLoadingWorkspace == 0) Child_Update(s); // a loading workspace updates once, at its end
  }));
  const QString base = Caption.isEmpty() ? QStringLiteral("Child") : Caption;
  const QString ident = TextToIdentifier(base);
  // The larger of the last number given and one past the highest a window of this name carries.
  int number = FChildIndex <= 0 ? 1 : FChildIndex;
  // Example: FChildIndex 2 with windows Table1 and Table3 → start at 2, Table1 is lower and
  // ignored, Table3 lifts it to 4, so the new window is Table4. Names whose tail is not a number
  // fail toInt and are skipped.
  for (const QObject *o : Children())
    if (o != form && o->objectName().startsWith(ident, Qt::CaseInsensitive)) {
      bool ok = false;
      const int n = o->objectName().mid(ident.size()).toInt(&ok);
      if (ok && n >= number) number = n + 1;
    }
  FChildIndex = number;
  // The object name and the form's own name are kept equal.
  form->setObjectName(ident + QString::number(number));
  form->SetName(form->objectName());
  // Without a caption the window gets a name such as Child1 but its title is not set.
  if (!Caption.isEmpty()) form->setWindowTitle(Caption + QString::number(number));
  // A close click goes through the layout instead of closing the form directly.
  form->SetOnCloseClick(
      TNotifyEvent::Bind(this, [this](TObject *s) { FLayout->Child_Close(dynamic_cast<QWidget *>(s)); }));
  // The active child leaving: the window then has none (once the child is gone).
  connect(form, &QObject::destroyed, this, [this] {
    // Deferred to the next turn of the event loop; by then another window may have become active,
    // and then nothing is done.
    QTimer::singleShot(0, this, [this] {
      if (!FActiveChild && !FClosing) Guarded([this] { Child_Activate(nullptr); });
    });
  });
  FLayout->AddChild(form);
  form->show();
  form->raise();
  form->setFocus();
  // Instrument and data file are given only when the main window has an instrument.
  if (FInstrument) {
    form->SetInstrument(FInstrument);
    form->SetDataFile(GetActiveFile());
  }
  // While a workspace loads, the form is only remembered in FLoadedActive, the last one created
  // winning, and neither activation nor resizing happens.
  if (FLoadingWorkspace > 0) {
    FLoadedActive = form;
    return form;
  }
  Child_Activate(form);
  // The container the layout placed the form in is resized after activation.
  if (QWidget *container = form->parentWidget()) FLayout->Panel_Resize(container);
  return form;
}

// The register is indexed by the kind, and a window matches only if it is a child form of the
// class "Tfrm" followed by the entry's name; a null or foreign window gives null.
TCustomChildForm *TCustomMainForm::ChildOfKind(QObject *Window, TChildFormType Kind) const {
  const TChildFormRegister &e = ChildFormRegister()[size_t(Kind)];
  auto *child = qobject_cast<TCustomChildForm *>(Window);
  return child && e.FormClass.IsClassOf(child, QStringLiteral("Tfrm") + e.FormName) ? child : nullptr;
}

void TCustomMainForm::New_Child_Wizard(TObject *Sender, TChildFormType ChildFormType) {
  TChildFormRegister &e = ChildFormRegister()[size_t(ChildFormType)];
  if (!e.FormClass) return;
  // Without a sender or a wizard class the window is simply created.
  if (Sender && e.WizardClass) {
    if (!e.Wizard) {
      e.Wizard = e.WizardClass(nullptr); // kept for the rest of the run
      e.Wizard->CreateForm();
    }
    TCustomWizard *wizard = e.Wizard;
    auto *senderWindow = dynamic_cast<TCustomChildForm *>(Sender);
    // The sender is used only when it is a window of this kind; otherwise the active child, which
    // may be of another kind or null.
    TCustomChildForm *window = senderWindow && ChildOfKind(senderWindow, ChildFormType) ? senderWindow : ActiveChild();
    const bool ofKind = ChildOfKind(window, ChildFormType) != nullptr;
    if (ofKind) wizard->Assign(window);
    if (TksFile *file = ActiveFile()) wizard->Assign(file);
    // From the ribbon or a menu the wizard walks its pages; from the window itself it is a
    // settings dialog on that window.
    const bool stepByStep = Sender != static_cast<TObject *>(static_cast<TComponent *>(window));
    // The modal wizard may outlive the window; the QPointer turns null if it is destroyed
    // meanwhile.
    QPointer<TCustomChildForm> guard = window;
    // On cancel, the surviving window is refreshed, or else the ribbon is.
    if (!wizard->Execute(stepByStep, -1)) {
      if (guard)
        guard->FormUpdate(guard);
      else
        Child_Update(nullptr);
      return;
    }
    // A new window is made for a step-by-step run, a window of another kind, or one that is gone;
    // only a settings dialog on a live window of this kind reuses it.
    if (stepByStep || !ofKind || !guard) {
      window = CreateChild(e.FormClass, e.FormName);
      guard = window;
    }
    // CreateChild can return null, and then nothing is applied.
    if (!guard) return;
    // The wizard's settings are applied with no data file attached, and the active file is
    // attached only afterwards.
    window->SetDataFile(nullptr);
    window->Assign(wizard);
    window->SetDataFile(ActiveFile());
    window->FormUpdate(Sender);
  } else {
    CreateChild(e.FormClass, e.FormName);
  }
  // A file given as sender becomes the active file after the window exists.
  if (auto *file = dynamic_cast<TksFile *>(Sender)) SetActiveFile(file);
}

// Each command maps to one registered kind; terminal and multiplexer windows have their own
// commands.
void TCustomMainForm::New_Table_Execute(TObject *Sender) { New_Child_Wizard(Sender, cfTable); }
void TCustomMainForm::New_Values_Execute(TObject *Sender) { New_Child_Wizard(Sender, cfValues); }
void TCustomMainForm::New_TimeSeries_Execute(TObject *Sender) { New_Child_Wizard(Sender, cfTimeSeries); }
void TCustomMainForm::New_Profile_Execute(TObject *Sender) { New_Child_Wizard(Sender, cfProfile); }
void TCustomMainForm::New_Scatter_Execute(TObject *Sender) { New_Child_Wizard(Sender, cfScatter); }
void TCustomMainForm::New_Polar_Execute(TObject *Sender) { New_Child_Wizard(Sender, cfPolar); }

// ---- the File menu ----

void TCustomMainForm::FileMenu_Show() {
  Pages_Resize();
  // Nothing of the workspace changes while the active window records.
  TCustomChildForm *child = ActiveChild();
  // While the active window processes, every File menu item except Exit_Item is disabled.
  const bool busy = child && child->Processing();
  for (QToolButton *b : FFileMenu->Items())
    b->setEnabled(!busy || b->objectName() == QStringLiteral("Exit_Item"));
  auto visible = [this](const char *action) { return Action(Latin(action))->isVisible(); };
  QWidget *page = FFileMenu->NewPage();
  // Each button copies the visibility of its New action; the multiplexer wizard follows
  // New_Terminal.
  const std::pair<const char *, const char *> items[] = {{"New_Table_Wizard", "New_Table"},
                                                         {"New_Values_Wizard", "New_Values"},
                                                         {"New_Profile_Wizard", "New_Profile"},
                                                         {"New_Terminal_Wizard", "New_Terminal"},
                                                         {"New_TimeSeries_Wizard", "New_TimeSeries"},
                                                         {"New_Multiplexer_Wizard", "New_Terminal"},
                                                         {"New_Table_Item", "New_Table"},
                                                         {"New_Values_Item", "New_Values"},
                                                         {"New_Profile_Item", "New_Profile"},
                                                         {"New_Terminal_Item", "New_Terminal"},
                                                         {"New_TimeSeries_Item", "New_TimeSeries"}};
  for (const auto &[name, action] : items)
    if (auto *b = page->findChild<QToolButton *>(Latin(name))) {
      b->setVisible(visible(action));
      // The property marks a bound button, so reopening the menu does not connect it again and one
      // click runs its command once.
      if (!b->property("NewBound").toBool()) {
        b->setProperty("NewBound", true);
        // The name's suffix picks the path: _Wizard buttons go to New_Wizard, the rest to
        // New_Item.
        const bool wizard = QString::fromLatin1(name).endsWith(QStringLiteral("_Wizard"));
        connect(b, &QToolButton::clicked, this, [this, b, wizard] {
          Guarded([this, b, wizard] {
            if (wizard)
              New_Wizard(b);
            else
              New_Item(b);
          });
        });
      }
    }
  // Both lists are rearranged after the visibility changes above.
  for (const char *group : {"Wizards_Group", "Templates_Group"})
    if (auto *g = page->findChild<QWidget *>(Latin(group))) LayoutNewList(g);
  FFileMenu->show();
  FFileMenu->raise();
  FFileMenu->setFocus();
}

// The visible items of a New list in rows of four, without gaps for the hidden ones.
void TCustomMainForm::LayoutNewList(QWidget *Group) {
  // The first grid layout among the group's descendants is used; a group without one is left as it
  // is.
  auto *grid = Group->findChild<QGridLayout *>();
  if (!grid) return;
  QList<QToolButton *> buttons;
  for (int i = 0; i < grid->count(); ++i)
    if (auto *b = qobject_cast<QToolButton *>(grid->itemAt(i)->widget())) buttons << b;
  // Every button is taken out before any goes back, so hidden ones leave no hole. Example: six
  // buttons with the second hidden → the five visible land at (0,0), (0,1), (0,2), (0,3) and
  // (1,0).
  for (QToolButton *b : buttons)
    grid->removeWidget(b);
  int i = 0;
  for (QToolButton *b : buttons) {
    if (b->isHidden()) continue;
    grid->addWidget(b, i / 4, i % 4, Qt::AlignLeft);
    ++i;
  }
}

// The menu closes first; a null item or an unknown name does nothing more.
void TCustomMainForm::New_Wizard(QWidget *Item) {
  FileMenu_Hide();
  const QString name = Item ? Item->objectName() : QString();
  // The main window as sender never equals a child window, so New_Child_Wizard runs the wizard
  // page by page.
  TObject *sender = static_cast<TComponent *>(this); // a menu command: the wizard walks its pages
  if (name == QStringLiteral("New_Table_Wizard"))
    New_Child_Wizard(sender, cfTable);
  else if (name == QStringLiteral("New_Values_Wizard"))
    New_Child_Wizard(sender, cfValues);
  else if (name == QStringLiteral("New_Profile_Wizard"))
    New_Child_Wizard(sender, cfProfile);
  else if (name == QStringLiteral("New_TimeSeries_Wizard"))
    New_Child_Wizard(sender, cfTimeSeries);
  else if (name == QStringLiteral("New_Terminal_Wizard"))
    New_Terminal_Execute(sender);
  else if (name == QStringLiteral("New_Multiplexer_Wizard"))
    New_Multiplexer_Execute(sender);
}

// Items create windows directly, with no wizard; the menu closes first.
void TCustomMainForm::New_Item(QWidget *Item) {
  FileMenu_Hide();
  const QString name = Item ? Item->objectName() : QString();
  const std::pair<const char *, TChildFormType> kinds[] = {{"New_Table_Item", cfTable},
                                                           {"New_Values_Item", cfValues},
                                                           {"New_Profile_Item", cfProfile},
                                                           {"New_TimeSeries_Item", cfTimeSeries}};
  // The first matching name creates its window and returns, even when the kind has no registered
  // class.
  for (const auto &[item, kind] : kinds)
    if (name == Latin(item)) {
      const TChildFormRegister &e = ChildFormRegister()[size_t(kind)];
      if (e.FormClass) CreateChild(e.FormClass, e.FormName);
      return;
    }
  // The terminal item acts only when a terminal class is registered, and passes no sender.
  if (name == QStringLiteral("New_Terminal_Item") && ChildFormRegister()[cfTerminal].FormClass)
    New_Terminal_Execute(nullptr);
}
