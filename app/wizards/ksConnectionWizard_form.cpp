// The connection wizard's form: its controls, their lists and limits, which of them show for
// which kind of port, the remembered settings, and the advanced ASCII dialog.
#include "AlignLayout.h"
#include "ExceptionGuard.h"
#include "FontMap.h"
#include "ksConnectionWizard.h"
#include "ksWizards_internal.h"
#include "tqFunctions.h"
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
// The dial-number list is read from this registry section by DialNumberUpdate and written back by
// FormSave, so both must name the same section for a saved list to return on the next open.
const QString kDialSection = u"Ports\\Modem\\Dial"_s;
const QString kInitSection = u"Ports\\Initialization\\String"_s;

// Makes a label in a bold copy of its own font, which it takes from Parent. Both pages and the
// advanced dialog use it for their headings.
QLabel *SectionLabel(const QString &Text, QWidget *Parent) {
  auto *l = new QLabel(Text, Parent);
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
  return l;
}
} // namespace

// ---- TdlgConnectionAdvanced ----

TdlgConnectionAdvanced::TdlgConnectionAdvanced(QWidget *AOwner) : QDialog(AOwner) {
  setObjectName(u"dlgConnectionAdvanced"_s);
  setWindowTitle(u"Advanced Configuration"_s);
  setFont(MapFont(u"Tahoma"_s, 8));
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(10, 10, 10, 10);
  ASCII_Label = SectionLabel(u"ASCII Setup"_s, this);
  ASCII_Label->setObjectName(u"ASCII_Label"_s);
  outer->addWidget(ASCII_Label);
  auto *body = new QHBoxLayout;
  outer->addLayout(body, 1);
  auto *groups = new QVBoxLayout;
  body->addLayout(groups, 1);
  // Each delay box takes 0 to 10000. Advanced_Execute removes this exact suffix from the box's
  // text before TextToInt reads it, so the two strings must stay the same.
  auto delay = [this](const char *name) {
    auto *s = new QSpinBox(this);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(0, 10000);
    s->setSuffix(u" milliseconds"_s);
    return s;
  };
  auto *sending = new QGroupBox(u" Sending "_s, this);
  auto *sendForm = new QFormLayout(sending);
  ASCII_SendCR = new QCheckBox(u"Send line ends (CR) with line feeds (LF)"_s, sending);
  ASCII_SendCR->setObjectName(u"ASCII_SendCR"_s);
  ASCII_LocalEcho = new QCheckBox(u"Echo typed characters locally"_s, sending);
  ASCII_LocalEcho->setObjectName(u"ASCII_LocalEcho"_s);
  ASCII_LineDelay_Edit = delay("ASCII_LineDelay_Edit");
  ASCII_CharDelay_Edit = delay("ASCII_CharDelay_Edit");
  sendForm->addRow(ASCII_SendCR);
  sendForm->addRow(ASCII_LocalEcho);
  sendForm->addRow(u"Line Delay:"_s, ASCII_LineDelay_Edit);
  sendForm->addRow(u"Character Delay:"_s, ASCII_CharDelay_Edit);
  groups->addWidget(sending);
  auto *receiving = new QGroupBox(u" Receiving "_s, this);
  auto *recvLayout = new QVBoxLayout(receiving);
  ASCII_AppendLF = new QCheckBox(u"Append line feeds (LF) to incoming line ends (CR)"_s, receiving);
  ASCII_AppendLF->setObjectName(u"ASCII_AppendLF"_s);
  ASCII_WordWrap = new QCheckBox(u"Wrap lines that exceed terminal width"_s, receiving);
  ASCII_WordWrap->setObjectName(u"ASCII_WordWrap"_s);
  // The user cannot change word wrap in this dialog. FormCreate clears it, and only code changes
  // it after that.
  ASCII_WordWrap->setEnabled(false);
  recvLayout->addWidget(ASCII_AppendLF);
  recvLayout->addWidget(ASCII_WordWrap);
  groups->addWidget(receiving);
  groups->addStretch(1);
  ASCII_Hints = new QWidget(this);
  ASCII_Hints->setObjectName(u"ASCII_Hints"_s);
  body->addWidget(ASCII_Hints);
  auto *buttons = new QDialogButtonBox(this);
  OK_Button = buttons->addButton(u"OK"_s, QDialogButtonBox::AcceptRole);
  OK_Button->setObjectName(u"OK"_s);
  OK_Button->setDefault(true);
  Cancel_Button = buttons->addButton(u"Cancel"_s, QDialogButtonBox::RejectRole);
  Cancel_Button->setObjectName(u"Cancel"_s);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  outer->addWidget(buttons);
  // The dialog opens at its size hint, but never smaller than 400 by 303.
  resize(std::max(400, sizeHint().width()), std::max(303, sizeHint().height()));
}

// ---- the form ----

TtqComboBox *TCustomConnectionWizard::AddCombo(const char *Name, const QString &Caption) {
  // The combo keeps its caption with the label hidden, and a separate buddy label in the form's
  // left column shows it, so a mnemonic focuses the box. With NoInsert, typed text stays in the
  // edit line and is not added as an item; FormSave's MoveTextToTop adds it when settings are
  // saved. Every text change calls Change with the combo as sender, so fills done between
  // BeginUpdate and EndUpdate do not recompute the rows.
  auto *c = new TtqComboBox(Connection_Panel);
  c->setObjectName(QString::fromLatin1(Name));
  c->SetLabelCaption(Caption);
  c->SetLabelVisible(false); // the form's own label column shows the caption
  c->setEditable(true);
  c->setInsertPolicy(QComboBox::NoInsert);
  c->setMinimumWidth(200);
  c->setMaximumWidth(250);
  auto *label = new QLabel(Caption, Connection_Panel);
  label->setBuddy(c);
  label->setMinimumWidth(FLabelWidth);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  FConnectionForm->addRow(label, c);
  connect(c, &QComboBox::currentTextChanged, this, [this, c] { Guarded([&] { Change(c); }); });
  return c;
}

// An empty Units gives no suffix; otherwise the units follow after one space. Value changes call
// Change with a non-null sender, so Change skips them while an update is open.
QSpinBox *TCustomConnectionWizard::AddSpin(const char *Name, const QString &Caption, int Min, int Max,
                                           const QString &Units) {
  auto *s = new QSpinBox(Connection_Panel);
  s->setObjectName(QString::fromLatin1(Name));
  s->setRange(Min, Max);
  if (!Units.isEmpty()) s->setSuffix(u" "_s + Units);
  s->setMinimumWidth(120);
  s->setMaximumWidth(250);
  auto *label = new QLabel(Caption, Connection_Panel);
  label->setBuddy(s);
  label->setMinimumWidth(FLabelWidth);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  FConnectionForm->addRow(label, s);
  connect(s, &QSpinBox::valueChanged, this, [this] { Guarded([&] { Change(this); }); });
  return s;
}

// QFormLayout hides or shows the label and the field of the row together. Control must be a field
// of FConnectionForm.
void TCustomConnectionWizard::SetRowVisible(QWidget *Control, bool Visible) {
  FConnectionForm->setRowVisible(Control, Visible);
}

void TCustomConnectionWizard::BuildForm() {
  setWindowTitle(u"CustomConnectionWizard"_s);
  setMinimumWidth(526);
  // one label column width for every panel, so the boxes line up
  FLabelWidth = QFontMetrics(font()).horizontalAdvance(u"Auto Re-connect:"_s) + 6;
  // The window only grows here: an existing size above 560 by 560 is kept.
  resize(std::max(width(), 560), std::max(height(), 560));

  Log_Panel = new QWidget(this);
  Log_Panel->setObjectName(u"Log_Panel"_s);
  auto *logLayout = new QHBoxLayout(Log_Panel);
  logLayout->setContentsMargins(12, 2, 12, 2);
  Log_Label = new QLabel(Log_Panel);
  Log_Label->setObjectName(u"Log_Label"_s);
  // Log texts are shown literally, so characters that look like markup in an action or detail stay
  // as they are.
  Log_Label->setTextFormat(Qt::PlainText);
  logLayout->addWidget(Log_Label);
  // Fixed at one text line plus 6 pixels, so the log line never takes height from the pages.
  Log_Panel->setFixedHeight(Log_Label->sizeHint().height() + 6);
  // The log panel is placed, after Buttons and aligned to the bottom, only when Pages is laid out
  // by a TAlignLayout.
  if (auto *layout = TAlignLayout::Of(Pages)) layout->InsertWidgetAfter(Log_Panel, Buttons, alBottom);

  // first page
  Connection_Page = new TTabSheet(Pages);
  Connection_Page->setObjectName(u"Connection_Page"_s);
  Connection_Page->SetCaption(u"Connection"_s);
  auto *page = new QVBoxLayout(Connection_Page);
  page->setContentsMargins(12, 10, 12, 6);
  Connection_Instructions = SectionLabel(u"Setup communications"_s, Connection_Page);
  Connection_Instructions->setObjectName(u"Connection_Instructions"_s);
  page->addWidget(Connection_Instructions);
  page->addSpacing(6);

  Instrument_Type_Panel = new QWidget(Connection_Page);
  Instrument_Type_Panel->setObjectName(u"Instrument_Type_Panel"_s);
  auto *typeLayout = new QVBoxLayout(Instrument_Type_Panel);
  typeLayout->setContentsMargins(0, 0, 0, 6);
  typeLayout->addWidget(SectionLabel(u"Instrument:"_s, Instrument_Type_Panel));
  auto *typeForm = new QFormLayout;
  typeForm->setContentsMargins(16, 2, 0, 0);
  typeForm->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // The backslash separator nests type names into branches of the tree. dupIgnore drops a type
  // that is added twice, and the combo's own caption is hidden because typeLabel shows it.
  Instrument_Lookup = new TtqTreeComboBox(Instrument_Type_Panel);
  Instrument_Lookup->setObjectName(u"Instrument_Lookup"_s);
  Instrument_Lookup->SetLabelCaption(u"Type:"_s);
  Instrument_Lookup->SetLabelVisible(false);
  Instrument_Lookup->SetItemSeparator(u"\\"_s);
  Instrument_Lookup->SetDropDownHeight(200);
  Instrument_Lookup->SetSelectMode(smSingleClick);
  Instrument_Lookup->SetDuplicates(dupIgnore);
  Instrument_Lookup->TreeList()->SetShowHeaders(false);
  Instrument_Lookup->setMinimumWidth(200);
  Instrument_Lookup->setMaximumWidth(250);
  // FormCreate hides this button again, so it shows only if code that runs later shows it.
  XML_Refresh = new QToolButton(Instrument_Type_Panel);
  XML_Refresh->setObjectName(u"XML_Refresh"_s);
  XML_Refresh->setToolTip(u"Read the instrument catalog again"_s);
  XML_Refresh->setIcon(QIcon::fromTheme(u"view-refresh"_s));
  XML_Refresh->setAutoRaise(true);
  auto *typeRow = new QHBoxLayout;
  typeRow->setContentsMargins(0, 0, 0, 0);
  typeRow->addWidget(Instrument_Lookup, 1);
  typeRow->addWidget(XML_Refresh);
  typeRow->addStretch(0);
  auto *typeLabel = new QLabel(u"Type:"_s, Instrument_Type_Panel);
  typeLabel->setBuddy(Instrument_Lookup);
  typeForm->addRow(typeLabel, typeRow);
  typeLayout->addLayout(typeForm);
  page->addWidget(Instrument_Type_Panel);
  connect(XML_Refresh, &QToolButton::clicked, this, [this] { Guarded([&] { XML_Refresh_Execute(this); }); });
  connect(Instrument_Lookup, &QComboBox::currentTextChanged, this,
          [this] { Guarded([&] { Instrument_Change(Instrument_Lookup); }); });
  // A type picked in the dropped tree changes the box without a text signal: the pages follow
  // the type shown (its rates, a recording's modes) whenever the user changes it.
  Instrument_Lookup->SetOnChange(
      TNotifyEvent::Bind(this, [this](TObject *) { Guarded([&] { Instrument_Change(Instrument_Lookup); }); }));
  // Opening the drop-down first refreshes the tree through Instrument_Update, so the list the user
  // sees is current.
  Instrument_Lookup->SetOnDropDown(TDropDown::Bind(this, [this](TObject *, bool &) { Instrument_Update(this); }));

  Connection_Panel = new QWidget(Connection_Page);
  Connection_Panel->setObjectName(u"Connection_Panel"_s);
  auto *connLayout = new QVBoxLayout(Connection_Panel);
  connLayout->setContentsMargins(0, 0, 0, 0);
  connLayout->addWidget(SectionLabel(u"Connection:"_s, Connection_Panel));
  FConnectionForm = new QFormLayout;
  FConnectionForm->setContentsMargins(16, 2, 0, 0);
  FConnectionForm->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Fields may grow, but the maximum widths set by AddCombo and AddSpin cap them at 250 pixels.
  FConnectionForm->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  connLayout->addLayout(FConnectionForm);
  page->addWidget(Connection_Panel);
  page->addStretch(1);

  // the same width for both panels' label columns
  typeLabel->setMinimumWidth(FLabelWidth);
  // With the same minimum width as the connection rows, the Type box lines up with the boxes below
  // it.
  typeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  // The order of these calls is the order of the rows. Change later hides the rows that do not fit
  // the port type.
  PortName_Lookup = AddCombo("PortName_Lookup", u"Port:"_s);
  COM_Type = AddCombo("COM_Type", u"Type:"_s);
  COM_BaudRate = AddCombo("COM_BaudRate", u"Baud Rate:"_s);
  COM_Parity = AddCombo("COM_Parity", u"Parity:"_s);
  COM_DataBits = AddCombo("COM_DataBits", u"Data Bits:"_s);
  COM_StopBits = AddCombo("COM_StopBits", u"Stop Bits:"_s);
  COM_FlowControl = AddCombo("COM_FlowControl", u"Flow Control:"_s);
  Dial_Number = AddCombo("Dial_Number", u"Dial:"_s);
  // RS485 addresses run from 1 to 99.
  RS485_Address_Edit = AddSpin("RS485_Address_Edit", u"Address:"_s, 1, 99, QString());
  TCP_Host = AddCombo("TCP_Host", u"Address:"_s);
  TCP_Port = AddCombo("TCP_Port", u"Port:"_s);
  // an address goes as typed: completing it from the list would connect another one
  TCP_Host->setCompleter(nullptr);
  TCP_Port->setCompleter(nullptr);
  // Change always hides the Device row, so this box is built but never shown by the code here.
  BLE_Device = AddCombo("BLE_Device", u"Device:"_s);
  InitString = AddCombo("InitString", u"Initialization:"_s);
  // The auto re-connect interval runs from 0 to 3600 seconds. Change shows this row only for TCP
  // ports, and only when Show_InitString is set.
  AutoConnect_Edit = AddSpin("AutoConnect_Edit", u"Auto Re-connect:"_s, 0, 3600, u"seconds"_s);
  Advanced_Button = new QPushButton(u"Advanced"_s, Connection_Panel);
  Advanced_Button->setObjectName(u"Advanced_Button"_s);
  Advanced_Button->setToolTip(u"Line delays and line ends of the ASCII terminal"_s);
  // With auto-default off, pressing Enter does not open the advanced dialog when this button has
  // the focus.
  Advanced_Button->setAutoDefault(false);
  FConnectionForm->addRow(QString(), Advanced_Button);
  Advanced_Button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  connect(Advanced_Button, &QPushButton::clicked, this, [this] { Guarded([&] { Advanced_Execute(this); }); });
  // AddCombo made every box editable. These five take only their listed values, so the port, rate,
  // dial, TCP, device and initialization boxes are the ones that keep free text.
  for (TtqComboBox *c : {COM_Type, COM_Parity, COM_DataBits, COM_StopBits, COM_FlowControl})
    c->setEditable(false);
  // The Port box has no validator: one drops a key past 65535 unseen ("120665" left as "12066"),
  // which connects another port. It keeps every key, and Next refuses what is no port.
  // a device plugged in or pulled out shows in the port box at once
  connect(PortListSignals(), &TPortListSignals::PortListsChanged, this,
          [this] { Guarded([&] { PortNameUpdate(nullptr); }); });
  // Picking an item from the host list is handled by TCP_Host_CloseUp. Finishing a typed edit goes
  // to TCP_Host_Change below.
  connect(TCP_Host, &QComboBox::activated, this, [this] { Guarded([&] { TCP_Host_CloseUp(TCP_Host); }); });
  connect(TCP_Host->lineEdit(), &QLineEdit::editingFinished, this,
          [this] { Guarded([&] { TCP_Host_Change(TCP_Host); }); });

  // second page
  Instrument_Page = new TTabSheet(Pages);
  Instrument_Page->setObjectName(u"Instrument_Page"_s);
  Instrument_Page->SetCaption(u"Instrument"_s);
  auto *ipage = new QVBoxLayout(Instrument_Page);
  ipage->setContentsMargins(12, 10, 12, 6);
  Instrument_Instructions = SectionLabel(u"Select the instrument configuration options"_s, Instrument_Page);
  Instrument_Instructions->setObjectName(u"Instrument_Instructions"_s);
  ipage->addWidget(Instrument_Instructions);
  ipage->addSpacing(6);
  Interrupt_Panel = new QWidget(Instrument_Page);
  Interrupt_Panel->setObjectName(u"Interrupt_Panel"_s);
  auto *intLayout = new QVBoxLayout(Interrupt_Panel);
  intLayout->setContentsMargins(0, 0, 0, 0);
  intLayout->addWidget(SectionLabel(u"Interrupt"_s, Interrupt_Panel));
  auto *intForm = new QFormLayout;
  intForm->setContentsMargins(16, 2, 0, 0);
  intForm->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
  intForm->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Each interrupt box runs from 0 to max seconds and starts at value. Value changes refresh the
  // enabled state through Interrupt_Change.
  auto spin = [&](const char *name, int max, int value) {
    auto *s = new QSpinBox(Interrupt_Panel);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(0, max);
    s->setValue(value);
    s->setSuffix(u" seconds"_s);
    s->setMinimumWidth(140);
    s->setMaximumWidth(200);
    connect(s, &QSpinBox::valueChanged, this, [this] { Guarded([&] { Interrupt_Change(this); }); });
    return s;
  };
  // The interval runs from 0 to 600 seconds and starts at 1. The timeout below runs from 0 to 3600
  // and starts at 60.
  Interrupt_Interval_Edit = spin("Interrupt_Interval_Edit", 600, 1);
  Interrupt_Continuous = new QCheckBox(u"Continuous"_s, Interrupt_Panel);
  Interrupt_Continuous->setObjectName(u"Interrupt_Continuous"_s);
  connect(Interrupt_Continuous, &QCheckBox::toggled, this, [this] { Guarded([&] { Interrupt_Change(this); }); });
  Interrupt_Timeout_Edit = spin("Interrupt_Timeout_Edit", 3600, 60);
  auto label = [&](const QString &Caption) {
    auto *l = new QLabel(Caption, Interrupt_Panel);
    l->setMinimumWidth(FLabelWidth);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
  };
  intForm->addRow(label(u"Interval:"_s), Interrupt_Interval_Edit);
  intForm->addRow(label(QString()), Interrupt_Continuous);
  intForm->addRow(label(u"Timeout:"_s), Interrupt_Timeout_Edit);
  intLayout->addLayout(intForm);
  ipage->addWidget(Interrupt_Panel);
  ipage->addStretch(1);
}

// ---- value lists and remembered settings ----

void TCustomConnectionWizard::FormCreate(TObject *Sender) {
  // The wizard's own instrument and the advanced dialog exist before the base FormCreate runs,
  // with local echo and word wrap cleared.
  CreateOwnInstrument();
  FAdvanced = new TdlgConnectionAdvanced(this);
  FAdvanced->ASCII_LocalEcho->setChecked(false);
  FAdvanced->ASCII_WordWrap->setChecked(false);
  TCustomKestraneWizard::FormCreate(Sender);
  XML_Refresh->hide();
  // Filling the lists below fires text signals. Change drops each of them while the update is
  // open, and TFinallyCall closes the update even if a fill throws.
  BeginUpdate();
  TFinallyCall done{[&] { EndUpdate(); }};
  PortNameUpdate(nullptr);
  QStringList rates;
  for (int r : BaudRates)
    rates << QString::number(r);
  // Each list is filled with its default value, for example 115200 for the rate.
  SetControlItemStrings(COM_BaudRate, rates, u"115200"_s);
  SetControlItemStrings(COM_Parity, ParityNames, u"None"_s);
  SetControlItemStrings(COM_DataBits, DataBitsNames, u"8"_s);
  SetControlItemStrings(COM_StopBits, StopBitsNames, u"1"_s);
  SetControlItemStrings(COM_FlowControl, FlowControlNames, u"None"_s);
  SetControlItemStrings(COM_Type, COMPortTypeNames, u"Direct"_s);
  DialNumberUpdate(nullptr);
  InitStringUpdate(nullptr);
  // The address is set to 1 first, so a wizard without a catalog still shows a valid address.
  RS485_Address_Edit->setValue(1);
  if (Catalog) RS485_Address_Edit->setValue(Catalog->ReadRegistryInteger(u"Ports\\RS485"_s, u"Address"_s, 1));
  // The value 5 is the default that AutoConnectUpdate keeps when the registry has no interval.
  AutoConnect_Edit->setValue(5);
  AutoConnectUpdate(nullptr);
  if (Catalog) {
    const QString stored = Catalog->TCPAddress();
    // A default port of 0 lets a stored address without a port come back with Port 0, which leaves
    // the port box empty.
    const TTCPPortDetails recent = ParseTCPAddress(stored, 0);
    TCP_Host->setEditText(recent.Host);
    // a stored number that is no port is shown as stored, for Next to refuse by its text
    const bool ownPort = stored.contains(u':') && !recent.Host.contains(u':');
    TCP_Port->setEditText(recent.Port > 0 ? QString::number(recent.Port)
                          : ownPort       ? stored.section(u':', -1).trimmed()
                                          : QString());
  }
  // Sender is null, so this call passes Change's guard even though the update is still open. The
  // rows are worked out once, after every list is filled.
  Change(nullptr);
}

// Keeps the typed or selected port across the refill. An empty box takes the first port, or
// nothing when the list is empty. A known port is selected again, and an unknown one such as
// "COM9" stays as edit text.
void TCustomConnectionWizard::PortNameUpdate(TObject *Sender) {
  const QString current = PortName_Lookup->currentText();
  BeginUpdate();
  TFinallyCall done{[&] { EndUpdate(); }};
  // The first argument is true only when a sender is given. FormCreate and the port-list signal
  // both pass nullptr.
  const TStringList *list = PortList(Sender != nullptr, false);
  QStringList items;
  for (int i = 0; i < list->Count(); ++i)
    items << list->Strings(i);
  PortName_Lookup->clear();
  PortName_Lookup->addItems(items);
  const int i = current.isEmpty() ? (items.isEmpty() ? -1 : 0) : PortName_Lookup->findText(current);
  if (i >= 0)
    PortName_Lookup->setCurrentIndex(i);
  else
    PortName_Lookup->setEditText(current);
}

void TCustomConnectionWizard::DialNumberUpdate(TObject *) {
  if (Catalog) ReadComboBoxSection(Catalog->Registry(), kDialSection, Dial_Number);
}

void TCustomConnectionWizard::InitStringUpdate(TObject *) {
  if (Catalog) ReadComboBoxSection(Catalog->Registry(), kInitSection, InitString);
}

// The current address is the default, so without a registry value the box keeps what it shows.
void TCustomConnectionWizard::RS485AddressUpdate(TObject *) {
  if (Catalog)
    RS485_Address_Edit->setValue(
        Catalog->ReadRegistryInteger(u"Ports\\RS485"_s, u"Address"_s, RS485_Address_Edit->value()));
}

void TCustomConnectionWizard::AutoConnectUpdate(TObject *) {
  if (Catalog)
    AutoConnect_Edit->setValue(
        Catalog->ReadRegistryInteger(u"Ports\\AutoConnect"_s, u"Interval"_s, AutoConnect_Edit->value()));
}

void TCustomConnectionWizard::TCP_Host_Update(TObject *) {
  if (!Catalog) return;
  QString text = TCP_Host->currentText() + u':' + TCP_Port->currentText();
  if (text.endsWith(u':')) text.chop(1);
  const QString host = TCP_Host->currentText(), port = TCP_Port->currentText();
  SetControlItems(TCP_Host, Catalog->TCPAddresses(), text);
  TCP_Host->setEditText(host);
  TCP_Port->setEditText(port);
}

// The port text is saved first and restored after the fill, so loading the catalog's ports does
// not change the port shown.
void TCustomConnectionWizard::TCP_Port_Update(TObject *) {
  if (!Catalog) return;
  const QString port = TCP_Port->currentText();
  SetControlItems(TCP_Port, Catalog->TCPPorts(), port);
  TCP_Port->setEditText(port);
}

void TCustomConnectionWizard::TCP_Host_CloseUp(TObject *) {
  // The picked text may carry its own port. The port box's number is only the default when it does
  // not.
  const TTCPPortDetails d = ParseTCPAddress(TCP_Host->currentText(), PortOfText(TCP_Port->currentText()));
  if (d.Host.isEmpty() || d.Port == 0) {
    // kept as typed: Next refuses it naming what was typed, never a port it dropped
    Change(nullptr);
    return;
  }
  // Moves the host to the top of the list: it is inserted when absent, moved from a lower place
  // such as index 3, or left in place when already first. The update is closed before
  // Change(nullptr), so Change works out the rows once.
  BeginUpdate();
  {
    TFinallyCall done{[&] { EndUpdate(); }};
    int i = TCP_Host->findText(d.Host);
    if (i < 0) {
      TCP_Host->insertItem(0, d.Host);
      i = 0;
    } else if (i > 0) {
      TCP_Host->removeItem(i);
      TCP_Host->insertItem(0, d.Host);
      i = 0;
    }
    TCP_Host->setCurrentIndex(i);
    TCP_Host->setEditText(d.Host);
    TCP_Port->setEditText(d.Port > 0 ? QString::number(d.Port) : QString());
  }
  Change(nullptr);
}

// Unlike a pick from the list, a finished edit leaves the item order alone.
void TCustomConnectionWizard::TCP_Host_Change(TObject *) {
  const TTCPPortDetails d = ParseTCPAddress(TCP_Host->currentText(), PortOfText(TCP_Port->currentText()));
  if (d.Host.isEmpty() || d.Port == 0) {
    // kept as typed: Next refuses it naming what was typed, never a port it dropped
    Change(nullptr);
    return;
  }
  BeginUpdate();
  {
    TFinallyCall done{[&] { EndUpdate(); }};
    // A box that has the focus is left as the user has it. Only a box the user has left gets the
    // split host or port.
    if (!TCP_Host->hasFocus()) TCP_Host->setEditText(d.Host);
    if (!TCP_Port->hasFocus()) TCP_Port->setEditText(d.Port > 0 ? QString::number(d.Port) : QString());
  }
  Change(nullptr);
}

void TCustomConnectionWizard::Interrupt_Change(TObject *) {
  // When Continuous is on, only the interval is disabled. The timeout always stays editable.
  const bool interval = !Interrupt_Continuous->isChecked();
  Interrupt_Interval_Edit->setEnabled(interval);
}

void TCustomConnectionWizard::Advanced_Execute(TObject *) {
  if (!FAdvanced) return;
  // The four values are saved before the modal dialog opens, so Cancel can put them back. Local
  // echo and word wrap are not saved here.
  const int lineDelay = FAdvanced->ASCII_LineDelay_Edit->value(), charDelay = FAdvanced->ASCII_CharDelay_Edit->value();
  const bool appendLF = FAdvanced->ASCII_AppendLF->isChecked(), sendCR = FAdvanced->ASCII_SendCR->isChecked();
  if (FAdvanced->exec() != QDialog::Accepted) {
    // Next and Finish copy these boxes into the instrument: a cancelled edit must not stay in them
    FAdvanced->ASCII_LineDelay_Edit->setValue(lineDelay);
    FAdvanced->ASCII_CharDelay_Edit->setValue(charDelay);
    FAdvanced->ASCII_AppendLF->setChecked(appendLF);
    FAdvanced->ASCII_SendCR->setChecked(sendCR);
    return;
  }
  // Instrument() is null unless FInstrument is a TksInstrument, and then nothing is copied. The
  // text "250 milliseconds" loses its suffix and gives 250; when the text gives no number, 20 or 1
  // is used.
  if (TksInstrument *i = Instrument()) {
    i->LineDelay = TextToInt(FAdvanced->ASCII_LineDelay_Edit->text().remove(u" milliseconds"_s), 20);
    i->CharDelay = TextToInt(FAdvanced->ASCII_CharDelay_Edit->text().remove(u" milliseconds"_s), 1);
    i->AppendLF = FAdvanced->ASCII_AppendLF->isChecked();
    i->SendCR = FAdvanced->ASCII_SendCR->isChecked();
  }
}

// ---- visibility ----

void TCustomConnectionWizard::Change(TObject *Sender) {
  // Only control signals, which pass a sender, are dropped inside an update. Change(nullptr)
  // always runs.
  if (FUpdateState > 0 && Sender) return;
  // Setting the baud rate below fires its text signal again. The open update turns that call into
  // an early return, so Change does not recurse.
  BeginUpdate();
  {
    TFinallyCall done{[&] { EndUpdate(); }};
    const TPortType t = PortType();
    const bool tcp = t == ptTCP;
    SetRowVisible(COM_Type, !tcp);
    SetRowVisible(COM_BaudRate, !tcp);
    // Parity, data bits and stop bits show only for ports other than TCP, Bluetooth and FSK. Flow
    // control, the BLE device and the RS485 address are always hidden.
    const bool frame = !(tcp || t == ptBlueTooth || t == ptFSK);
    SetRowVisible(COM_Parity, frame);
    SetRowVisible(COM_DataBits, frame);
    SetRowVisible(COM_StopBits, frame);
    SetRowVisible(COM_FlowControl, false);
    SetRowVisible(TCP_Host, tcp);
    SetRowVisible(TCP_Port, tcp);
    SetRowVisible(BLE_Device, false);
    // The dial row shows only for a modem, and only when DebugMode is set.
    SetRowVisible(Dial_Number, t == ptModem && DebugMode);
    SetRowVisible(RS485_Address_Edit, false);
    // Bluetooth forces 57600 and locks the box. FSK selects 38400 but leaves it editable.
    if (t == ptBlueTooth) {
      COM_BaudRate->setCurrentIndex(COM_BaudRate->findText(u"57600"_s));
      COM_BaudRate->setEnabled(false);
    } else {
      if (t == ptFSK) COM_BaudRate->setCurrentIndex(COM_BaudRate->findText(u"38400"_s));
      COM_BaudRate->setEnabled(!tcp);
    }
    SetRowVisible(InitString, Show_InitString);
    SetRowVisible(AutoConnect_Edit, tcp && Show_InitString);
  }
  // OnChange fires after the update has closed, on every call that gets past the guard.
  if (OnChange) OnChange(this);
}

// ---- settings written on Finish ----

namespace {
// Moves the box's text to the top of its items (inserted when new) and selects it.
void MoveTextToTop(QComboBox *Box) {
  // Items a, b, c with text "c" become c, a, b. A new text "d" is inserted first, and "a" leaves
  // the order unchanged. The match is exact and case-sensitive, so "A" and "a" are different
  // entries.
  const QString text = Box->currentText();
  const int i = Box->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive);
  if (i != 0) {
    if (i > 0) Box->removeItem(i);
    Box->insertItem(0, text);
  }
  Box->setCurrentIndex(0);
}
} // namespace

// Without a catalog nothing is saved. The update keeps the reordering in MoveTextToTop from
// running Change for each box.
void TCustomConnectionWizard::FormSave(TObject *) {
  if (!Catalog) return;
  TCustomIniFile *store = Catalog->Registry();
  const TPortType t = PortType();
  BeginUpdate();
  TFinallyCall done{[&] { EndUpdate(); }};
  // The current entry goes to the top before the list is written, so DialNumberUpdate and
  // InitStringUpdate later read the last used entry first.
  auto saveList = [&](TtqComboBox *Box, const QString &Section) {
    MoveTextToTop(Box);
    WriteListSection(store, Section, &Box->Items(), 0);
  };
  // The dial list is saved only for modem ports. The initialization list and the re-connect
  // interval are saved for every port type.
  if (t == ptModem) saveList(Dial_Number, kDialSection);
  saveList(InitString, kInitSection);
  WriteSettingInteger(store, u"Ports\\AutoConnect\\Interval"_s, AutoConnect_Edit->value());
  if (t == ptTCP) {
    const QString host = TCP_Host->currentText(), port = TCP_Port->currentText();
    MoveTextToTop(TCP_Host);
    MoveTextToTop(TCP_Port);
    QString address = host + u':' + port;
    if (address.endsWith(u':')) address.chop(1);
    Catalog->SetTCPAddress(address);
  }
}
