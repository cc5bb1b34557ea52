// Workspaces, templates and chart files: the whole arrangement of the main window's pages,
// panels, splitters and child windows, with each window's own settings, as one XML file.
#include "AlignLayout.h"
#include <functional>
#include "Dialogs.h"
#include "ExceptionGuard.h"
#include "PageControl.h"
#include "ksChartForm.h"
#include "ksCommon.h"
#include "ksDockLayout.h"
#include "ksFileMenu.h"
#include "ksFiles.h"
#include "ksInstruments.h"
#include "ksMainForm.h"
#include "ksMultiplexer.h"
#include "tqControls.h"
#include "tqFunctions.h"
#include "tqXML.h"
#include <QFileInfo>
#include <QStackedWidget>

namespace {
const QStringList AlignNames = {QStringLiteral("None"),  QStringLiteral("Top"),    QStringLiteral("Bottom"),
                                QStringLiteral("Left"),  QStringLiteral("Right"),  QStringLiteral("Client"),
                                QStringLiteral("Custom")};

TAlign AlignFromName(const QString &Name) {
  const int i = IndexOfText(Name, AlignNames);
  return i >= 0 && i <= int(alClient) ? TAlign(i) : alNone;
}

TAlign AlignOfControl(const QWidget *w) {
  const TAlignLayout *l = TAlignLayout::Of(w);
  return l ? l->Align(w) : alNone;
}

QList<QWidget *> ControlsIn(const QWidget *Container) {
  QList<QWidget *> out;
  if (auto *l = qobject_cast<TAlignLayout *>(Container->layout()))
    for (int i = 0; i < l->count(); ++i)
      if (QWidget *w = l->itemAt(i)->widget()) out << w;
  return out;
}

void PlaceIn(QWidget *w, QWidget *Container, TAlign Align) {
  if (TAlignLayout *old = TAlignLayout::Of(w)) old->removeWidget(w);
  if (w->parentWidget() != Container) w->setParent(Container);
  if (auto *l = qobject_cast<TAlignLayout *>(Container->layout())) l->AddWidget(w, Align);
  w->show();
}

bool IsWorkspaceExt(const QString &Ext) {
  for (const char *e : {"ksw", "kst", "ksc", "xml"})
    if (Ext.compare(QLatin1String(e), Qt::CaseInsensitive) == 0) return true;
  return false;
}
} // namespace

// ---- opening files ----

// A name the user gives is the file's own: a "\" in it is part of the name, as Linux has it.
QString FileRefusal(const QString &FileName) {
  const QFileInfo info(FileName);
  if (info.isFile()) return QString();
  if (info.isDir()) return QStringLiteral("is a folder, not a file");
  if (info.exists() || info.isSymLink())
    return info.exists() ? QStringLiteral("is not a regular file (a pipe or a device)")
                         : QStringLiteral("is a link to \"%1\", which does not exist").arg(info.symLinkTarget());
  // Bytes of a name that are not UTF-8 reach us as U+FFFD: the name cannot be given back to the
  // system as it is on disk.
  if (FileName.contains(QChar::ReplacementCharacter))
    return QStringLiteral("has bytes in its name that are not UTF-8 text (each shown as \"%1\") and cannot be "
                          "reached by that name; rename it")
        .arg(QString(QChar(QChar::ReplacementCharacter)));
  return QStringLiteral("does not exist");
}

void TCustomMainForm::OpenFile(TObject *, const QString &FileName) {
  const QFileInfo info(FileName);
  const QString dataName = info.path() + u'/' + info.completeBaseName() + QStringLiteral(".ksd");
  FileMenu_Hide();
  if (const QString why = FileRefusal(FileName); !why.isEmpty())
    throw Exception(QStringLiteral("File \"") + FileName + QStringLiteral("\" ") + why);
  // the kind of file, also for a name with a blank after its extension ("cast.ksd ")
  const QString ext = info.suffix().trimmed().toLower();
  if (ext == u"ksd" || ext == u"txt" || ext == u"000") {
    if (!AddFile(FileName)) throw Exception(QStringLiteral("Unable to open file \"") + info.fileName() + u'"');
    return;
  }
  if (IsWorkspaceExt(ext)) {
    ReadWorkspaceFile(FileName);
    return;
  }
  if (ext == u"bin") {
    QString open = FileName;
    const QFileInfo data(dataName);
    if (data.exists() && data.lastModified() < info.lastModified()) {
      if (MessageDlg(QStringLiteral("Binary File \"") + FileName + QStringLiteral("\"\nappears newer than \"") + dataName +
                         QStringLiteral("\"\n\nDo you want to update it?"),
                     mtConfirmation, mbYesNo) == mrYes)
        if (const QString made = TranslateDownloadedFiles(FileName, dataName); !made.isEmpty()) open = made;
    } else if (!data.exists()) {
      if (MessageDlg(QStringLiteral("Convert Binary File to: \"") + dataName + QStringLiteral("\"?"), mtConfirmation,
                     mbYesNo) == mrYes)
        if (const QString made = TranslateDownloadedFiles(FileName, dataName); !made.isEmpty()) open = made;
    }
    if (!AddFile(open)) throw Exception(QStringLiteral("Unable to open file \"") + QFileInfo(open).fileName() + u'"');
  }
}

bool TCustomMainForm::AnyRecording() {
  bool recording = FInstrument && FInstrument->Recording();
  for (TCustomChildForm *c : Children())
    recording = recording || IsRecording(c);
  return recording;
}

void TCustomMainForm::ReadWorkspaceFile(const QString &FileName) {
  const QFileInfo info(FileName);
  const QString ext = info.suffix().trimmed().toLower();
  // Windows cannot be rebuilt under a recording that writes their data.
  if (AnyRecording())
    throw Exception(QStringLiteral("Cannot open \"") + info.fileName() +
                    QStringLiteral("\" whilst recording: stop the recording first"));
  TXMLReader reader;
  // Opened but not read: the reader's reason names the file, the line and what is wrong.
  if (!reader.LoadFromFile(FileName))
    throw Exception(reader.LastError().isEmpty()
                        ? QStringLiteral("Unable to open file \"") + info.fileName() + u'"'
                        : reader.LastError());
  TXMLNode root = reader.Root();
  if (!root) throw Exception(QStringLiteral("XML Root node not defined"));
  // A chart window's own file: one chart, opened as a window of its kind.
  if (ext == u"ksc" && !SelectNode(root, QStringLiteral("./Pages")) && !SelectNode(root, QStringLiteral("./Windows"))) {
    TCustomChartForm *form = OpenChartDocument(reader.Document(), FileName, [this](TChildFormType Kind) {
      const TChildFormRegister &e = ChildFormRegister()[size_t(Kind)];
      return CreateChild(e.FormClass, e.FormName);
    });
    if (!form) throw Exception(QStringLiteral("Unable to open file \"") + info.fileName() + u'"');
    SetModified(true);
    return;
  }
  if (ext == u"ksw") {
    File_Close_Execute(this);
    SetWorkspaceFileName(root.NodeName() == u"Template" ? QString() : FileName);
  }
  try {
    LoadFromXML(root, info.absolutePath());
  } catch (const EAbort &) {
    throw;
  } catch (const Exception &e) {
    // what cannot work names its file: the user knows which one to mend
    throw Exception(QStringLiteral("\"") + info.fileName() + QStringLiteral("\": ") + e.Message());
  }
  SetModified(ext != u"ksw");
  if (ext == u"ksw") FSavedState = WorkspaceState();
  ConfirmInitStrings(info.fileName());
}

// Initialisation strings come with a workspace from anywhere: the user sees them before any is
// sent, once per file; declined, they are dropped.
void TCustomMainForm::ConfirmInitStrings(const QString &Name) {
  std::vector<TksInstrument *> carrying;
  QStringList lines;
  auto note = [&](TCustomInstrument *i) {
    auto *ks = dynamic_cast<TksInstrument *>(i);
    if (!ks || ks->InitString().isEmpty() || std::find(carrying.begin(), carrying.end(), ks) != carrying.end()) return;
    carrying.push_back(ks);
    lines << (ks->PortName().isEmpty() ? QStringLiteral("(no port)") : ks->PortName()) + QStringLiteral(": ") +
                 ks->InitString();
  };
  note(FInstrument);
  for (TCustomChildForm *c : Children())
    note(c->Instrument());
  if (carrying.empty()) return;
  const int answer = MessageDlg(QStringLiteral("\"") + Name +
                                    QStringLiteral("\" sends these initialisation strings when its instruments "
                                                   "connect:\n\n") +
                                    lines.join(u'\n') + QStringLiteral("\n\nSend them?"),
                                mtConfirmation, mbYesNo);
  if (answer == mrYes) return;
  for (TksInstrument *ks : carrying)
    ks->SetInitString(QString());
}

// A workspace names its instrument's type; the commands of that type (interrupt, tare, run,
// memory) come from the catalog, as when the type is chosen in a wizard. The workspace's own
// settings are read over them.
void TCustomMainForm::UseCatalogDefinition(TksInstrument *Instrument, const QString &Type) {
  if (!Instrument || Type.isEmpty() || !Catalog) return;
  if (Type.compare(Instrument->InstrumentType(), Qt::CaseInsensitive) == 0 && !Instrument->XML().isEmpty()) return;
  QString xml;
  try {
    xml = Catalog->GetInstrumentXML(Type);
  } catch (const Exception &) {
    // a type this catalog lacks: nothing of the type before stays behind
  }
  Instrument->SetInstrumentType(Type);
  Instrument->SetXML(xml.trimmed().isEmpty() ? QStringLiteral("<Instrument/>") : xml);
  Instrument->SetInstrumentType(Type);
}

int TCustomMainForm::LoadFromXML(const TXMLNode &Root, const QString &Path) {
  (void)Path;
  if (!Root) throw Exception(QStringLiteral("XML Root node not defined"));
  if (FInstrument) {
    const TXMLNode node = SelectNode(Root, QStringLiteral("./Instrument"));
    UseCatalogDefinition(FInstrument, ReadNodeAttribute(node, QStringLiteral("Type"), QString()));
    const QString before = FInstrument->PortURL();
    FInstrument->LoadFromXML(node);
    // What an earlier port sent is not this instrument's: no terminal window shows it again.
    if (FInstrument->PortURL() != before) FInstrument->Clear();
  }
  // Placement and layout run once, when everything is read: a window made meanwhile moves no
  // other and lays out no page (which would free containers the load still fills).
  auto saved = FLayout->OnChildrenChanged;
  FLayout->OnChildrenChanged = [] {};
  ++FReadingWorkspace;
  ++FLoadingWorkspace;
  FLoadedActive = nullptr;
  // The pages are filled and arranged out of sight: every window or panel shown on a visible page
  // would lay out the page and the main window again, which made a large workspace take minutes.
  QWidget *area = FPages->findChild<QStackedWidget *>(QString(), Qt::FindDirectChildrenOnly);
  if (!area) area = FPages;
  const bool hidden = FLoadingWorkspace == 1 && area->isVisible();
  if (hidden) area->hide();
  // A hidden area lays out no page by itself: the shown page gets its size here.
  auto sizePage = [area] {
    if (QLayout *l = area->layout()) l->activate();
  };
  struct TDone {
    TCustomMainForm *f;
    std::function<void()> saved;
    QWidget *area;
    bool hidden;
    std::function<void()> sizePage;
    ~TDone() {
      --f->FReadingWorkspace;
      f->FLayout->OnChildrenChanged = saved;
      f->FWindowIndex.clear();
      if (f->FLoadingWorkspace > 1) {
        --f->FLoadingWorkspace;
        return;
      }
      // Still loading while the pages are laid out: the windows shown meanwhile activate none.
      Guarded([this] {
        sizePage();
        f->Update_Children(nullptr);
        f->FLayout->Realign();
      });
      if (hidden) area->show();
      --f->FLoadingWorkspace;
      Guarded([this] {
        if (TCustomChildForm *active = f->FLoadedActive) {
          f->Child_Activate(active);
          if (QWidget *container = active->parentWidget()) f->FLayout->Panel_Resize(container);
        }
      });
    }
  } done{this, saved, area, hidden, sizePage};
  FWindowRoot = Root;
  FWindowIndex.clear();
  for (pugi::xml_node w = Root.PugiNode().child("Windows").child("Window"); w; w = w.next_sibling("Window"))
    if (const int id = w.attribute("ID").as_int(-32769); !FWindowIndex.contains(id))
      FWindowIndex.insert(id, w); // the first of an ID, as a search would find it
  TXMLNode first = SelectNode(Root, QStringLiteral("./Pages/Page"));
  if (!first) first = SelectNode(Root, QStringLiteral("./Windows/Window"));
  for (pugi::xml_node n = first.PugiNode(); n; n = n.next_sibling()) {
    const TXMLNode node(Root.OwnerDocument(), n);
    if (node.NodeName() == u"Window" || node.NodeName() == u"Page") {
      TTabSheet *page = FLayout->AddPage();
      sizePage();
      if (node.NodeName() == u"Window")
        LoadWindow(node, page);
      else
        LoadPanel(node, page);
    }
  }
  return int(Children().size());
}

int TCustomMainForm::LoadPanel(const TXMLNode &Element, QWidget *Container) {
  int created = 0;
  TtqSplitter *splitter = nullptr;
  for (pugi::xml_node n = Element.PugiNode().first_child(); n; n = n.next_sibling()) {
    if (n.type() != pugi::node_element) continue;
    const TXMLNode node(Element.OwnerDocument(), n);
    const QString name = node.NodeName();
    if (name == u"Window") {
      const int id = ReadNodeAttributeInteger(node, QStringLiteral("ID"), -32768);
      if (const auto w = FWindowIndex.constFind(id); w != FWindowIndex.cend())
        if (LoadWindow(TXMLNode(Element.OwnerDocument(), w.value()), Container)) ++created;
    } else if (name == u"Splitter") {
      if (!splitter) {
        splitter = new TtqSplitter(Container);
        splitter->setAutoFillBackground(true);
        QPalette pal = splitter->palette();
        pal.setColor(QPalette::Window, QColor(0xd7, 0xe4, 0xf2)); // gradient inactive caption
        splitter->setPalette(pal);
        splitter->SetOnMoved(TNotifyEvent::Bind(this, [this](TObject *Sender) {
          if (auto *s = dynamic_cast<TtqSplitter *>(Sender)) FLayout->Panel_Moved(s);
        }));
      }
      splitter->SetPercent(qBound(0, ReadNodeAttributeInteger(node, QStringLiteral("Percent"), 50), 100));
    } else if (name == u"Panel") {
      const QRect r(ReadNodeAttributeInteger(node, QStringLiteral("Left"), Container->x()),
                    ReadNodeAttributeInteger(node, QStringLiteral("Top"), Container->y()),
                    qMax(0, ReadNodeAttributeInteger(node, QStringLiteral("Width"), Container->width())),
                    qMax(0, ReadNodeAttributeInteger(node, QStringLiteral("Height"), Container->height())));
      const TAlign align = AlignFromName(ReadNodeAttribute(node, QStringLiteral("Align"), QStringLiteral("Client")));
      TLayoutPanel *panel = FLayout->AddPanel(Container, align, r);
      created += LoadPanel(node, panel);
    }
  }
  // The splitter stands beside the side part, as the arrangement keeps it.
  if (splitter) {
    QWidget *side = nullptr;
    for (QWidget *w : ControlsIn(Container)) {
      const TAlign a = AlignOfControl(w);
      if (w != splitter && a != alClient && a != alNone) side = w;
    }
    if (side) {
      splitter->SetFocusControl(side);
      splitter->RequestAlign();
    } else {
      delete splitter;
    }
  }
  return created;
}

TCustomChildForm *TCustomMainForm::LoadWindow(const TXMLNode &Element, QWidget *Container) {
  const QString type = ReadNodeText(Element, QStringLiteral("Type"), QString());
  if (type.isEmpty()) return nullptr;
  const TChildFormClass formClass = FindChildFormClass(QStringLiteral("Tfrm") + type);
  if (!formClass) return nullptr; // a kind this program lacks
  TCustomChildForm *window = CreateChild(formClass, type);
  if (!window) return nullptr;
  QPointer<TCustomChildForm> guard = window;
  const TXMLNode inst = SelectNode(Element, QStringLiteral("./Instrument"));
  if (CompareText(ReadNodeText(inst, QStringLiteral("Type"), QString()), QStringLiteral("Multiplexer")) == 0) {
    window->SetInstrument(new TksMultiplexer(window));
  } else if (FInstrument) {
    window->SetInstrument(FInstrument);
  } else if (!window->Instrument() || window->Instrument()->Owner() != window) {
    window->SetInstrument(new TksInstrument(window));
  }
  const QRect r(ReadNodeAttributeInteger(Element, QStringLiteral("Left"), window->x()),
                ReadNodeAttributeInteger(Element, QStringLiteral("Top"), window->y()),
                qMax(0, ReadNodeAttributeInteger(Element, QStringLiteral("Width"), window->width())),
                qMax(0, ReadNodeAttributeInteger(Element, QStringLiteral("Height"), window->height())));
  const TAlign align = AlignFromName(ReadNodeAttribute(Element, QStringLiteral("Align"), QStringLiteral("Client")));
  PlaceIn(window, Container, align);
  window->setGeometry(r);
  window->LoadFromXML(Element);
  if (!guard) return nullptr;
  // listed as the multiplexer wizard lists a new one, under the name it was saved with
  if (auto *mux = dynamic_cast<TksMultiplexer *>(window->Instrument())) EnterMultiplexer(mux, mux->PortName());
  window->SetDefaultAlign(align);
  window->FormUpdate(nullptr);
  return window;
}

// ---- saving ----

void TCustomMainForm::SaveWorkspace(const QString &FileName) {
  FileMenu_Hide();
  TXMLWriter writer;
  TXMLNode root = writer.CreateRoot(QStringLiteral("Workspace"));
  WriteNodeAttribute(root, QStringLiteral("Application"), FApplication);
  WriteNodeAttribute(root, QStringLiteral("Version"), FVersion);
  bool written = false;
  try {
    written = SaveToXML(root, QFileInfo(FileName).absolutePath()) >= 0 && writer.SaveToFile(FileName);
  } catch (...) {
    throw;
  }
  if (!written) throw Exception(QStringLiteral("Unable to save file \"") + QFileInfo(FileName).fileName() + u'"');
  SetWorkspaceFileName(FileName);
  SetModified(false);
  FSavedState = WorkspaceState();
}

QString TCustomMainForm::WorkspaceState() {
  TXMLWriter writer;
  TXMLNode root = writer.CreateRoot(QStringLiteral("Workspace"));
  SaveToXML(root, FWorkspaceFileName.isEmpty() ? QString() : QFileInfo(FWorkspaceFileName).absolutePath());
  // Bounds and the connection state are no change to save: an instrument's "Connected" is
  // written for information and never read back, so Connect All leaves the workspace as it was.
  std::function<void(pugi::xml_node)> tidy = [&](pugi::xml_node n) {
    for (const char *a : {"Left", "Top", "Width", "Height"})
      n.remove_attribute(a);
    if (QString::fromUtf8(n.name()).compare(QStringLiteral("Instrument"), Qt::CaseInsensitive) == 0)
      n.remove_attribute("Connected");
    const bool file = QString::fromUtf8(n.name()).compare(QStringLiteral("File"), Qt::CaseInsensitive) == 0;
    for (pugi::xml_node c = n.first_child(); c;) {
      const pugi::xml_node next = c.next_sibling();
      if (file && c.type() == pugi::node_element && QString::fromUtf8(c.name()) != QStringLiteral("Path"))
        n.remove_child(c);
      else
        tidy(c);
      c = next;
    }
  };
  tidy(root.PugiNode());
  return writer.XML();
}

int TCustomMainForm::SaveToXML(const TXMLNode &Root, const QString &Path) {
  (void)Path;
  if (!Root) throw Exception(QStringLiteral("XML Root node not defined"));
  if (FInstrument) FInstrument->SaveToXML(AddChildElement(Root, QStringLiteral("Instrument"), QString()));
  TXMLNode pages = AddChildElement(Root, QStringLiteral("Pages"), QString());
  AddChildElement(Root, QStringLiteral("Windows"), QString());
  FWindowRoot = Root;
  FContainerCount = FWindowCount = 0;
  for (int i = 0; i < Pages()->PageCount(); ++i)
    SavePanel(AddChildElement(pages, QStringLiteral("Page"), QString()), Pages()->Pages(i));
  return FWindowCount;
}

void TCustomMainForm::SavePanel(const TXMLNode &Element, QWidget *Container) {
  WriteNodeAttributeInteger(Element, QStringLiteral("ID"), ++FContainerCount);
  struct TBounds {
    const TXMLNode &e;
    QWidget *c;
    ~TBounds() { WriteBounds(e, c); }
  } bounds{Element, Container};
  for (QWidget *w : ControlsIn(Container)) {
    if (qobject_cast<TLayoutPanel *>(w)) {
      SavePanel(AddChildElement(Element, QStringLiteral("Panel"), QString()), w);
    } else if (auto *s = qobject_cast<TtqSplitter *>(w)) {
      WriteNodeAttributeInteger(AddChildElement(Element, QStringLiteral("Splitter"), QString()),
                                QStringLiteral("Percent"), s->Percent());
    } else if (auto *child = qobject_cast<TCustomChildForm *>(w)) {
      const int id = SaveWindow(child);
      WriteNodeAttributeInteger(AddChildElement(Element, QStringLiteral("Window"), QString()), QStringLiteral("ID"),
                                id);
    }
  }
}

int TCustomMainForm::SaveWindow(TCustomChildForm *Window) {
  const int id = ++FWindowCount;
  TXMLNode windows = SelectNode(FWindowRoot, QStringLiteral("./Windows"));
  TXMLNode e = AddChildElement(windows, QStringLiteral("Window"), QString());
  WriteNodeAttributeInteger(e, QStringLiteral("ID"), id);
  WriteNodeAttribute(e, QStringLiteral("Type"), QString::fromLatin1(Window->metaObject()->className()).remove(QStringLiteral("Tfrm")));
  WriteBounds(e, Window);
  Window->SaveToXML(e);
  return id;
}

void TCustomMainForm::WriteBounds(const TXMLNode &Element, const QWidget *Control) {
  WriteNodeAttributeInteger(Element, QStringLiteral("Top"), Control->y());
  WriteNodeAttributeInteger(Element, QStringLiteral("Left"), Control->x());
  WriteNodeAttributeInteger(Element, QStringLiteral("Width"), Control->width());
  WriteNodeAttributeInteger(Element, QStringLiteral("Height"), Control->height());
  WriteNodeAttribute(Element, QStringLiteral("Docked"), Control->parentWidget() ? QStringLiteral("Yes") : QStringLiteral("No"));
  WriteNodeAttribute(Element, QStringLiteral("Align"), AlignNames.value(int(AlignOfControl(Control))));
}
