/*
 * Provides the base of docked child windows: a registry that maps each child-form type to its
 * class, names and wizard, and a window frame made of a caption strip, a client area and a footer.
 * Each window holds one instrument and one data file through SetWatched. Setting either one
 * rehooks the instrument's connect, disconnect and receive handlers or reports the new file
 * through DataChanged, and a removal notification clears the pointer. The destructor sets
 * FFormDestroying before it releases both, so no update runs during teardown. Caption and footer
 * clicks and record selections are passed on through the window's events, each inside Guarded.
 */
#include "ksChildForm.h"
#include "ExceptionGuard.h"
#include "FontMap.h"
#include "ksFiles.h"
#include "ksInstruments.h"
#include "tqWizards.h"
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

// A function-local static, so the table exists on first use whatever the order of static
// initialisation; it has one entry per TChildFormType value.
std::array<TChildFormRegister, ChildFormTypeCount> &ChildFormRegister() {
  static std::array<TChildFormRegister, ChildFormTypeCount> reg;
  return reg;
}

// Overwrites any earlier registration at the same index and resets Wizard to null.
void RegisterChildForm(TChildFormType Index, TChildFormClass FormClass, const QString &FormName,
                       const QString &FormDescription, TWizardClass WizardClass) {
  // Index is cast to size_t with no range check, so it must be below ChildFormTypeCount.
  TChildFormRegister &e = ChildFormRegister()[size_t(Index)];
  e.FormName = FormName;
  e.FormDescription = FormDescription;
  e.FormClass = std::move(FormClass);
  e.WizardClass = std::move(WizardClass);
  e.Wizard = nullptr;
}

// Resets every entry to a default TChildFormRegister, dropping its class, names and wizard.
void ClearChildForms() {
  for (TChildFormRegister &e : ChildFormRegister())
    e = TChildFormRegister();
}

// A registered predicate FIs decides alone when present; otherwise Qt's inherits is tried on the
// class name, and an empty name matches nothing.
bool TChildFormClass::IsClassOf(const QObject *Form, const QString &ClassName) const {
  if (!Form) return false;
  if (FIs) return FIs(Form);
  return !ClassName.isEmpty() && Form->inherits(ClassName.toLatin1().constData());
}

// Compares "Tfrm" plus each registered FormName with ClassName through CompareText, so FormName
// "Chart" is looked up as "TfrmChart"; entries without a form class are skipped, and no match
// gives an empty class.
TChildFormClass FindChildFormClass(const QString &ClassName) {
  for (const TChildFormRegister &e : ChildFormRegister())
    if (e.FormClass && CompareText(QStringLiteral("Tfrm") + e.FormName, ClassName) == 0) return e.FormClass;
  return {};
}

namespace {
// The caption strip: the form's colour, or the active-caption gradient on the active window.
class THeader : public QWidget {
public:
  using QWidget::QWidget;
  // Set through SetHeaderActive, which also repaints the strip.
  bool Active = false;

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    const QColor base = palette().color(QPalette::Window);
    if (Active) {
      // The system's gradient active caption to gradient inactive caption.
      QLinearGradient g(0, 0, width(), 0);
      g.setColorAt(0, QColor(0xB9, 0xD1, 0xEA));
      g.setColorAt(1, QColor(0xD7, 0xE4, 0xF2));
      p.fillRect(rect(), g);
    } else {
      p.fillRect(rect(), base);
    }
    // In both states a one-pixel line, darker than the window colour, is drawn at the bottom to
    // separate the strip from the client area.
    p.setPen(base.darker(130));
    p.drawLine(0, height() - 1, width(), height() - 1);
  }
};
} // namespace

TCustomChildForm::TCustomChildForm(QWidget *AOwner) : TDockWindow(AOwner), TComponent(nullptr) {
  // Window colour 16643823 (BGR) is a pale blue-grey.
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(0xEF, 0xF6, 0xFD));
  setPalette(pal);
  setAutoFillBackground(true);
  setFocusPolicy(Qt::ClickFocus);
  setFont(MapFont(QStringLiteral("Tahoma"), 8));
  resize(426, 286);
  auto *v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  FHeader = new THeader(this);
  FHeader->setObjectName(QStringLiteral("Header"));
  // The header is at least 22 pixels high and the footer at least 19, and both grow with the
  // font's height.
  FHeader->setFixedHeight(qMax(22, fontMetrics().height() + 6));
  auto *h = new QHBoxLayout(FHeader);
  h->setContentsMargins(6, 0, 3, 0);
  FTitle = new QLabel(FHeader);
  FTitle->setObjectName(QStringLiteral("Title"));
  FTitle->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  h->addWidget(FTitle, 1);
  FCloseButton = new QToolButton(FHeader);
  FCloseButton->setObjectName(QStringLiteral("Close_Button"));
  FCloseButton->setIcon(QIcon::fromTheme(QStringLiteral("window-close")));
  FCloseButton->setIconSize(QSize(16, 16));
  if (FCloseButton->icon().isNull()) FCloseButton->setText(QStringLiteral("\u00D7")); // never a blank button
  FCloseButton->setAutoRaise(true);
  FCloseButton->setToolTip(tr("Close"));
  // The close button stays hidden until FormResize finds the window docked and a close handler
  // set.
  FCloseButton->hide();
  connect(FCloseButton, &QToolButton::clicked, this, [this] { Guarded([this] { FOnCloseClick(this); }); });
  h->addWidget(FCloseButton);
  v->addWidget(FHeader);
  FClient = new QWidget(this);
  FClient->setObjectName(QStringLiteral("Client"));
  v->addWidget(FClient, 1);
  FFooter = new QLabel(this);
  FFooter->setObjectName(QStringLiteral("Footer"));
  FFooter->setFixedHeight(qMax(19, fontMetrics().height() + 4));
  FFooter->setFrameShape(QFrame::StyledPanel);
  FFooter->setContentsMargins(4, 0, 4, 0);
  v->addWidget(FFooter);
  // The header and the title are both drag handles and both are filtered, so a press on either one
  // focuses the window.
  AddDragHandle(FHeader);
  AddDragHandle(FTitle);
  FHeader->installEventFilter(this);
  FTitle->installEventFilter(this);
  FFooter->installEventFilter(this);
}

TCustomChildForm::~TCustomChildForm() {
  // Set first so that SetDataFile and Instrument_Disconnect skip their DataChanged and FormUpdate
  // calls while the window is torn down.
  FFormDestroying = true;
  SetInstrument(nullptr);
  SetDataFile(nullptr);
}

bool TCustomChildForm::Connected() const { return FInstrument && FInstrument->Connected(); }

// Without an instrument nothing happens.
void TCustomChildForm::SetConnected(bool Value) {
  if (!FInstrument) return;
  if (Value)
    FInstrument->Connect();
  else
    FInstrument->Disconnect();
}

// The instrument's port name is used when it has one; otherwise the window title is used.
QString TCustomChildForm::DockCaption() const {
  if (FInstrument && !FInstrument->PortName().isEmpty()) return FInstrument->PortName();
  return windowTitle();
}

// FormResize runs at once so the close button shows or hides to match the new handler.
void TCustomChildForm::SetOnCloseClick(TNotifyEvent value) {
  FOnCloseClick = std::move(value);
  FormResize(this);
}

void TCustomChildForm::SetHeaderActive(bool Value) {
  FHeaderActive = Value;
  static_cast<THeader *>(FHeader)->Active = Value;
  FHeader->update();
}

// The new instrument is owned by this window; SaveToXML and LoadFromXML persist only an instrument
// this window owns.
void TCustomChildForm::FormCreate(TObject *) {
  FCloseButton->hide();
  // Every child window starts with an instrument of its own.
  SetInstrument(new TksInstrument(this));
}

void TCustomChildForm::FormShow(TObject *) {}

void TCustomChildForm::FormResize(TObject *) {
  // Docked means the window has a parent and is not a top-level window; a floating window has its
  // default alignment reset to alNone.
  const bool docked = parentWidget() && !isWindow();
  FCloseButton->setVisible(docked && FOnCloseClick.Assigned());
  if (!docked) SetDefaultAlign(alNone);
}

void TCustomChildForm::FormUpdate(TObject *) {
  if (FOnUpdate) FOnUpdate(this);
}

void TCustomChildForm::DataChanged(TObject *Sender) { FormUpdate(Sender); }
void TCustomChildForm::DataRefresh(TObject *Sender) { DataChanged(Sender); }
void TCustomChildForm::Instrument_Connect(TObject *Sender) { FormUpdate(Sender); }

// Disconnect can fire while the destructor releases the instrument, so the update is skipped then.
void TCustomChildForm::Instrument_Disconnect(TObject *Sender) {
  if (!FFormDestroying) FormUpdate(Sender);
}

void TCustomChildForm::Instrument_Receive(TObject *, const QByteArray &) {}

// FSelecting counts forwards in progress; the TDone guard lowers it on every exit, including an
// exception thrown from FOnSelect.
void TCustomChildForm::SelectRecord(TObject *Sender, TDateTime DateTime, double Depth, int iRecord) {
  // A selection that comes back while this window forwards one is dropped.
  if (FSelecting != 0) return;
  ++FSelecting;
  struct TDone {
    int &n;
    ~TDone() { --n; }
  } done{FSelecting};
  if (FOnSelect) {
    // A selection that comes from a data file keeps the file as its sender; any other source is
    // reported as this window.
    TObject *from = dynamic_cast<TksFile *>(Sender) ? Sender : static_cast<TObject *>(static_cast<TComponent *>(this));
    FOnSelect(from, DateTime, Depth, iRecord);
  }
}

// Must run while FInstrument still points to the old instrument, because it removes the free
// notification and all three handlers from that instrument.
void TCustomChildForm::Unhook() {
  if (!FInstrument) return;
  FInstrument->RemoveFreeNotification(this);
  FInstrument->OnConnect()->Remove(this, TNotifyEvent(this, &TCustomChildForm::Instrument_Connect));
  FInstrument->OnDisconnect()->Remove(this, TNotifyEvent(this, &TCustomChildForm::Instrument_Disconnect));
  FInstrument->OnReceive()->Remove(this, TBufferEvent(this, &TCustomChildForm::Instrument_Receive));
}

void TCustomChildForm::SetInstrument(TCustomInstrument *Value) {
  if (Value == FInstrument) return;
  Unhook();
  SetWatched(FInstrument, Value);
  // Handlers are added only when the new instrument is non-null.
  if (FInstrument) {
    FInstrument->OnConnect()->Add(this, TNotifyEvent(this, &TCustomChildForm::Instrument_Connect));
    FInstrument->OnDisconnect()->Add(this, TNotifyEvent(this, &TCustomChildForm::Instrument_Disconnect));
    FInstrument->OnReceive()->Add(this, TBufferEvent(this, &TCustomChildForm::Instrument_Receive));
  }
}

void TCustomChildForm::SetDataFile(TksFile *Value) {
  if (Value == FDataFile) return;
  SetWatched(FDataFile, Value);
  // DataChanged receives the new file, or null when the file is cleared.
  if (!FFormDestroying) DataChanged(FDataFile);
}

void TCustomChildForm::Notification(TComponent *AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  // For the instrument only the pointer is cleared, and no update follows; a removed data file
  // also triggers DataChanged(nullptr).
  if (AComponent == FInstrument) FInstrument = nullptr;
  if (AComponent == FDataFile) {
    FDataFile = nullptr;
    if (!FFormDestroying) DataChanged(nullptr);
  }
}

bool TCustomChildForm::SaveToXML(const TXMLNode &Root) {
  if (!Root) return false;
  // Only an instrument owned by this window is written, under a child element "Instrument"; an
  // instrument owned elsewhere is not saved.
  if (auto *own = dynamic_cast<TComponent *>(FInstrument); own && own->Owner() == this)
    FInstrument->SaveToXML(AddChildElement(Root, QStringLiteral("Instrument"), QString()));
  return true;
}

bool TCustomChildForm::LoadFromXML(const TXMLNode &Root) {
  if (!Root) return false;
  if (FInstrument && FInstrument->Owner() == this)
    FInstrument->LoadFromXML(SelectNode(Root, QStringLiteral("./Instrument")));
  return true;
}

// The window counts as processing only while an attached instrument is recording.
bool TCustomChildForm::Processing() const { return FInstrument && FInstrument->Recording(); }

void TCustomChildForm::changeEvent(QEvent *event) {
  // Keeps the caption label in step with the window title.
  if (event->type() == QEvent::WindowTitleChange) FTitle->setText(windowTitle());
  TDockWindow::changeEvent(event);
}

void TCustomChildForm::resizeEvent(QResizeEvent *event) {
  TDockWindow::resizeEvent(event);
  FormResize(this);
}

void TCustomChildForm::showEvent(QShowEvent *event) {
  TDockWindow::showEvent(event);
  FormResize(this);
  Guarded([this] { FormShow(this); });
}

void TCustomChildForm::mousePressEvent(QMouseEvent *event) {
  Guarded([this] { ControlClick(this); });
  TDockWindow::mousePressEvent(event);
}

// The event always goes on to the base filter afterwards; it is never consumed here.
bool TCustomChildForm::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::MouseButtonPress) {
    // A click on the caption or the footer focuses the window (the main window activates it).
    setFocus(Qt::MouseFocusReason);
    Guarded([this, watched] { ControlClick(dynamic_cast<TObject *>(watched)); });
  }
  return TDockWindow::eventFilter(watched, event);
}
