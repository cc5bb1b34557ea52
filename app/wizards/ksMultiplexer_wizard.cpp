// The multiplexer wizard: a grid of port packets with their framing, and the filter boxes.
#include "AlignLayout.h"
#include "ExceptionGuard.h"
#include "ksMultiplexer.h"
#include "ksWizards_internal.h"
#include <QApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
// Shown by ValidatePage when a packet has an empty End and a Length below 1; the row number and
// the port's device are appended, as in " (row 2, COM3)".
const QString kFilterError = uR"(Either a filter "End" or "Length" condition must be defined)"_s;

// The open serial port component of Device, null when that port is not open.
TksPortComponent *OpenSerialPort(const QString &Device) {
  // Scans the open ports, skips any that is not an RS232 port component, and returns the first
  // whose device equals Device. The match ignores case only when the open port's device starts
  // with "COM" in any case, so "com3" finds "COM3" while "/dev/ttyusb0" does not find
  // "/dev/ttyUSB0".
  TComponentStringList *open = OpenPorts();
  for (int i = 0; i < open->Count(); ++i) {
    auto *port = dynamic_cast<TksPortComponent *>(open->Objects(i));
    if (!port || port->PortComponentType() != ptRS232) continue;
    const QString d = port->COMPortDetails().Device;
    const bool com = d.startsWith(u"COM"_s, Qt::CaseInsensitive);
    if (d.compare(Device, com ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0) return port;
  }
  return nullptr;
}
} // namespace

// Builds the page and its controls only. FPackets is created later in FormCreate, so each grid
// handler that checks FPackets does nothing until then.
TwizMultiplexer::TwizMultiplexer(QWidget *AOwner) : TCustomWizard(AOwner) {
  setWindowTitle(u"Multiplexer"_s);
  setMinimumHeight(390);
  resize(std::max(width(), 620), 420);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, pal.color(QPalette::Base));
  setPalette(pal);

  Connections_Page = new TTabSheet(Pages);
  Connections_Page->setObjectName(u"Connections_Page"_s);
  Connections_Page->SetCaption(u"Multiplexer"_s);
  // The wizard has this single page, so its tab is hidden.
  Connections_Page->SetTabVisible(false);
  auto *page = new QVBoxLayout(Connections_Page);
  page->setContentsMargins(12, 10, 12, 8);

  Header = new QWidget(Connections_Page);
  Header->setObjectName(u"Header"_s);
  auto *header = new QVBoxLayout(Header);
  header->setContentsMargins(0, 0, 0, 4);
  Instructions = new QLabel(u"Multiplexer Settings"_s, Header);
  Instructions->setObjectName(u"Instructions"_s);
  QFont bold = Instructions->font();
  bold.setBold(true);
  Instructions->setFont(bold);
  header->addWidget(Instructions);
  page->addWidget(Header);

  auto *gridRow = new QHBoxLayout;
  gridRow->setSpacing(4);
  Grid = new TtqGrid(Connections_Page);
  Grid->setObjectName(u"Grid"_s);
  Grid->SetColCount(6);
  Grid->SetFixedCols(1);
  Grid->SetFixedRows(1);
  Grid->SetColTitles(QStringList{u"Chan"_s, u"Port"_s, u"Start"_s, u"End"_s, u"Length"_s, u"Time Out"_s});
  Grid->SetOptions(goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect | goEditing);
  const QFontMetrics fm(font());
  Grid->SetDefaultRowHeight(fm.height() + 6);
  // The header row is two lines high so that the "Filter\nStart" title given by Grid_GetCell fits.
  Grid->SetRowHeights(0, 2 * fm.height() + 6);
  Grid->SetColWidths(0, fm.horizontalAdvance(u"Packet"_s) + 14);
  // Each column is sized from the width of a typical value in the dialog's font, plus padding.
  Grid->SetColWidths(1, fm.horizontalAdvance(u"/dev/ttyUSB0:115200,N,8,1"_s) + 14);
  Grid->SetColWidths(2, fm.horizontalAdvance(u"[CR][LF]"_s) + 24);
  Grid->SetColWidths(3, fm.horizontalAdvance(u"[CR][LF]"_s) + 24);
  Grid->SetColWidths(4, fm.horizontalAdvance(u"Length"_s) + 16);
  Grid->SetColWidths(5, fm.horizontalAdvance(u"Time Out"_s) + 16);
  Grid->SetStretchLastColumn(true);
  Grid->SetOnGetCell(TGetEditEvent(this, &TwizMultiplexer::Grid_GetCell));
  Grid->SetOnSetCell(TSetEditEvent(this, &TwizMultiplexer::Grid_SetCell));
  Grid->SetOnSelectCell(TSelectCellEvent(this, &TwizMultiplexer::Grid_SelectCell));
  Grid->SetOnKeyDown(TGridKeyEvent(this, &TwizMultiplexer::Grid_KeyDown));
  // A click on the number column of a data row selects that row. A double click on the Port cell
  // opens the port editor, but only on a row that holds a packet; row 0 asks for Packet(-1), which
  // is null.
  Grid->SetOnMouseDown(
      TGridMouseEvent::Bind(this, [this](TObject *, Qt::MouseButton, Qt::KeyboardModifiers, bool Double, int X, int Y) {
        int col = -1, row = -1;
        if (!Grid->MouseToCell(X, Y, col, row)) return;
        if (col == 0 && row > 0) SelectRow(row);
        if (Double && col == 1 && Packet(row - 1)) Grid_EditClick(this);
      }));
  gridRow->addWidget(Grid, 1);

  Grid_Buttons = new QWidget(Connections_Page);
  Grid_Buttons->setObjectName(u"Grid_Buttons"_s);
  auto *buttons = new QVBoxLayout(Grid_Buttons);
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->setSpacing(2);
  // Each click runs its handler inside Guarded and passes the wizard as Sender. Grid_AddClick
  // relies on this: a button click never comes from Grid, so it inserts after the selected row.
  auto button = [&](const char *name, const QString &hint, void (TwizMultiplexer::*handler)(TObject *)) {
    auto *b = new QToolButton(Grid_Buttons);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(hint);
    b->setAutoRaise(true);
    b->setFixedSize(26, 24);
    buttons->addWidget(b);
    connect(b, &QToolButton::clicked, this, [this, handler] { Guarded([&] { (this->*handler)(this); }); });
    return b;
  };
  Grid_Up = button("Grid_Up", u"Move the port up"_s, &TwizMultiplexer::Grid_UpClick);
  Grid_Down = button("Grid_Down", u"Move the port down"_s, &TwizMultiplexer::Grid_DownClick);
  Grid_Add = button("Grid_Add", u"Add a port"_s, &TwizMultiplexer::Grid_AddClick);
  Grid_Delete = button("Grid_Delete", u"Remove the selected port"_s, &TwizMultiplexer::Grid_DeleteClick);
  Grid_Clear = button("Grid_Clear", u"Remove every port"_s, &TwizMultiplexer::Grid_ClearClick);
  Grid_Up->setIcon(QIcon::fromTheme(u"go-up"_s));
  Grid_Down->setIcon(QIcon::fromTheme(u"go-down"_s));
  Grid_Add->setIcon(QIcon::fromTheme(u"list-add"_s));
  Grid_Delete->setIcon(QIcon::fromTheme(u"list-remove"_s));
  Grid_Clear->setIcon(QIcon::fromTheme(u"edit-clear-all"_s));
  // Falls back to an arrow or a text glyph when the icon theme has no icon of that name.
  if (Grid_Up->icon().isNull()) Grid_Up->setArrowType(Qt::UpArrow);
  if (Grid_Down->icon().isNull()) Grid_Down->setArrowType(Qt::DownArrow);
  if (Grid_Add->icon().isNull()) Grid_Add->setText(u"+"_s);
  if (Grid_Delete->icon().isNull()) Grid_Delete->setText(u"-"_s);
  if (Grid_Clear->icon().isNull()) Grid_Clear->setText(u"x"_s);
  buttons->addStretch(1);
  gridRow->addWidget(Grid_Buttons);
  page->addLayout(gridRow, 1);

  Filter_Panel = new QWidget(Connections_Page);
  Filter_Panel->setObjectName(u"Filter_Panel"_s);
  auto *filter = new QVBoxLayout(Filter_Panel);
  filter->setContentsMargins(0, 8, 0, 0);
  Filter_Label = new QLabel(u"Filter Options"_s, Filter_Panel);
  Filter_Label->setObjectName(u"Filter_Label"_s);
  Filter_Label->setFont(bold);
  filter->addWidget(Filter_Label);
  auto *row = new QHBoxLayout;
  row->setContentsMargins(16, 2, 0, 0);
  // The boxes are editable so that any framing can be typed. NoInsert keeps typed text out of the
  // drop-down list. Every text change goes to Filter_Change, which writes it to the selected
  // packet.
  auto combo = [&](const char *name, const QString &caption) {
    auto *c = new TtqComboBox(Filter_Panel);
    c->setObjectName(QString::fromLatin1(name));
    c->SetLabelCaption(caption);
    c->SetLabelVisible(false);
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    c->setMinimumWidth(fm.horizontalAdvance(u"[CR][LF]"_s) + 48);
    auto *l = new QLabel(caption, Filter_Panel);
    l->setBuddy(c);
    row->addWidget(l);
    row->addWidget(c);
    row->addSpacing(12);
    connect(c, &QComboBox::currentTextChanged, this, [this] { Guarded([&] { Filter_Change(this); }); });
    return c;
  };
  Filter_Start = combo("Filter_Start", u"Start:"_s);
  Filter_End = combo("Filter_End", u"End:"_s);
  // InsertPacket copies the current End text into each new packet, so new ports default to
  // "[CR][LF]".
  Filter_End->addItems({u"[CR][LF]"_s, u"[CR]"_s, u"[LF]"_s});
  Filter_End->setCurrentIndex(0);
  auto *lengthLabel = new QLabel(u"Length:"_s, Filter_Panel);
  Filter_Length = new QSpinBox(Filter_Panel);
  Filter_Length->setObjectName(u"Filter_Length"_s);
  // A value of 0 means no length. ValidatePage then requires a non-empty End.
  Filter_Length->setRange(0, 255);
  lengthLabel->setBuddy(Filter_Length);
  Filter_Length_Units = new QLabel(u"characters"_s, Filter_Panel);
  Filter_Length_Units->setObjectName(u"Filter_Length_Units"_s);
  connect(Filter_Length, &QSpinBox::valueChanged, this, [this] { Guarded([&] { Filter_Change(this); }); });
  row->addWidget(lengthLabel);
  row->addWidget(Filter_Length);
  row->addWidget(Filter_Length_Units);
  row->addStretch(1);
  filter->addLayout(row);
  page->addWidget(Filter_Panel);
}

// Releases the packets before the base class's destructor runs.
TwizMultiplexer::~TwizMultiplexer() { FPackets.reset(); }

TksPortPacket *TwizMultiplexer::Packet(int Index) const {
  // Returns null before FormCreate, for any index outside the list, and for an entry that is not a
  // TksPortPacket. The header row (-1) and the row after the last packet (Count) therefore both
  // give null.
  return FPackets && Index >= 0 && Index < FPackets->Count() ? dynamic_cast<TksPortPacket *>(FPackets->Objects(Index))
                                                             : nullptr;
}

// Grid row 1 shows packet 0, so the row is shifted down by one.
TksPortPacket *TwizMultiplexer::SelectedPacket() const { return Packet(Grid->Row() - 1); }

void TwizMultiplexer::FormCreate(TObject *Sender) {
  TCustomWizard::FormCreate(Sender);
  // Created here rather than in the constructor. Assign calls CreateForm before it touches the
  // list.
  FPackets = std::make_unique<TComponentStringList>(true);
}

void TwizMultiplexer::FormShow(TObject *Sender) {
  TCustomWizard::FormShow(Sender);
  Grid_Update(this);
}

// ---- settings in and out ----

void TwizMultiplexer::Assign(const TObject *Source) {
  // Copies every packet of the multiplexer into the wizard's own list. Null entries are skipped,
  // so the rows close up. FUpdateState stays raised while the list is refilled and drops again
  // even if a copy throws.
  auto *m = dynamic_cast<const TksMultiplexer *>(Source);
  if (!m) throw Exception(u"Cannot assign to a multiplexer wizard"_s);
  CreateForm();
  ++FUpdateState;
  {
    TFinallyCall done{[&] { --FUpdateState; }};
    FPackets->Clear();
    for (int i = 0; i < m->Packets()->Count(); ++i)
      if (TksPortPacket *p = m->Packet(i)) {
        auto *copy = new TksPortPacket(nullptr);
        copy->Assign(p);
        // The copy's header is cleared. AssignTo rebuilds a header from the name it passes to
        // AddPacket.
        copy->SetHeader(QString());
        FPackets->AddObject(QString(), copy);
      }
  }
  Grid_Update(this);
  SelectRow(1);
}

void TwizMultiplexer::AssignTo(TObject *Dest) {
  auto *m = dynamic_cast<TksMultiplexer *>(Dest);
  if (!m) throw Exception(u"Cannot assign a multiplexer wizard to this object"_s);
  // The multiplexer is disconnected while its packets are replaced. The finally call reconnects it
  // even when AddPacket throws, but only if it was connected on entry.
  const bool wasConnected = m->Connected();
  TFinallyCall reconnect{[&] {
    if (wasConnected) m->Connect();
  }};
  if (wasConnected) m->Disconnect();
  m->Packets()->Clear();
  for (int i = 0; i < FPackets->Count(); ++i)
    if (TksPortPacket *p = Packet(i))
      m->AddPacket(ExtractCOMDevice(p->URL()), p->URL(), p->StartString(), p->EndString(), p->Length());
}

// ---- finishing ----

bool TwizMultiplexer::ValidatePage(TObject *Sender, TTabSheet *Page, bool Prompt) {
  // The rows are checked only for the connections page, or when Page is null, which means the
  // whole wizard.
  if (!TCustomWizard::ValidatePage(Sender, Page, Prompt)) return false;
  if (Page && Page != Connections_Page) return true;
  // Every row: a packet with neither would never be framed and its port's data never shown.
  for (int i = 0; i < FPackets->Count(); ++i) {
    TksPortPacket *p = Packet(i);
    // A row passes when it has an End or a Length of at least 1. With End "" and Length 0 the row
    // fails, and when Prompt is set that row is selected first.
    if (!p || !p->EndString().isEmpty() || p->Length() >= 1) continue;
    if (Prompt) SelectRow(i + 1);
    return ShowPageError(Filter_Panel, Prompt,
                         kFilterError + u" (row %1, %2)"_s.arg(i + 1).arg(ExtractCOMDevice(p->URL())));
  }
  return true;
}

// Completes each packet's URL in this order. If its device is already open, the open port's
// description is used. A URL that is already a valid port text is kept. Next comes a valid URL
// from another row on the same device. Last, the port editor is shown. Cancelling the editor
// throws; a completed edit makes the result false, so the base Apply is skipped.
bool TwizMultiplexer::Apply() {
  // Repaints the grid however Apply ends, including when the editor is cancelled and an exception
  // is thrown.
  TFinallyCall update{[&] { Grid_Update(this); }};
  // With no packets nothing can be applied, and the base Apply is not reached.
  if (FPackets->Count() == 0) return false;
  bool result = true;
  for (int i = 0; i < FPackets->Count(); ++i) {
    TksPortPacket *p = Packet(i);
    if (!p) continue;
    TFinallyCall after{[&] {
      // The list string is set to the device only if the packet is still at index i. The rows are
      // repainted one at a time. Pending events apart from user input are processed so each row
      // shows its result while later rows are still being resolved.
      if (i < FPackets->Count() && Packet(i) == p) FPackets->SetStrings(i, ExtractCOMDevice(p->URL()));
      Grid->InvalidateRow(i + 1);
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }};
    const QString url = p->URL();
    const QString device = ExtractCOMDevice(url);
    if (TksPortComponent *open = OpenSerialPort(device)) {
      p->SetURL(DescribePortComponent(open));
      continue;
    }
    if (IsValidCOMPortText(url)) continue;
    QString other;
    // For example, rows "COM3" and "COM3:9600,N,8,1" share device COM3. The first row takes the
    // second row's full URL, and the editor is not shown.
    for (int k = 0; k < FPackets->Count() && other.isEmpty(); ++k)
      if (TksPortPacket *q = Packet(k);
          q && k != i && ExtractCOMDevice(q->URL()) == device && IsValidCOMPortText(q->URL()))
        other = q->URL();
    if (!other.isEmpty()) {
      p->SetURL(other);
      continue;
    }
    if (!TksMultiplexer::EditPacketURL(p)) throw Exception(u"Port settings for \"%1\" not defined"_s.arg(device));
    result = false;
  }
  if (result) result = TCustomWizard::Apply();
  return result;
}

// ---- grid ----

void TwizMultiplexer::Grid_GetCell(TObject *, int ACol, int ARow, QString &Value) {
  // The cell starts empty, so unknown columns and empty rows stay blank.
  Value.clear();
  if (ARow == 0) {
    static const QStringList titles{u"Packet"_s, u"Port"_s, u"Filter\nStart"_s, u"End"_s, u"Length"_s};
    Value = titles.value(ACol);
    return;
  }
  TksPortPacket *p = Packet(ARow - 1);
  if (!p) {
    // The "*" marker appears only in the number column of the row just after the last packet. With
    // no list it appears at row 1.
    if (ACol == 0 && ARow - 1 == (FPackets ? FPackets->Count() : 0)) Value = u"*"_s;
    return;
  }
  switch (ACol) {
  case 0:
    Value = QString::number(ARow);
    break;
  case 1:
    Value = p->URL();
    break;
  case 2:
    Value = EncodeCharCodes(p->StartString());
    break;
  case 3:
    Value = EncodeCharCodes(p->EndString());
    break;
  case 4:
    // A Length of 0 shows as a blank cell rather than "0".
    Value = p->Length() > 0 ? QString::number(p->Length()) : QString();
    break;
  default:
    break;
  }
}

void TwizMultiplexer::Grid_SetCell(TObject *, int ACol, int ARow, const QString &Value) {
  if (!FPackets) return;
  TksPortPacket *p = Packet(ARow - 1);
  if (!p) {
    // Typing a non-blank port into the Port cell of the row after the last packet appends a packet
    // with the filter boxes' framing. A blank entry is ignored.
    if (ACol == 1 && ARow - 1 == FPackets->Count() && !Value.trimmed().isEmpty()) {
      InsertPacket(FPackets->Count(), Value.trimmed());
      Grid_Update(this);
    }
    return;
  }
  switch (ACol) {
  case 1:
    // Start and End are stored decoded, so typing "[CR]" stores the character itself. Length text
    // that is not a number stores 0.
    p->SetURL(Value.trimmed());
    break;
  case 2:
    p->SetStartString(DecodeCharCodes(Value));
    break;
  case 3:
    p->SetEndString(DecodeCharCodes(Value));
    break;
  case 4:
    p->SetLength(TextToInt(Value, 0));
    break;
  default:
    return;
  }
  // Re-runs the selection handler so the buttons and filter boxes match the edited packet.
  bool can = true;
  Grid_SelectCell(this, Grid->Col(), Grid->Row(), can);
}

void TwizMultiplexer::Grid_SelectCell(TObject *, int, int ARow, bool &CanSelect) {
  CanSelect = true;
  if (!FPackets) return;
  // FUpdateState is raised while the filter boxes are set from the packet. Their change signals
  // then reach Filter_Change, which returns early instead of writing the values back.
  ++FUpdateState;
  TFinallyCall done{[&] { --FUpdateState; }};
  const int n = FPackets->Count();
  // With 3 packets: row 1 can only move down, row 3 can only move up, and row 2 can move either
  // way. A row beyond the packets enables neither move and, since it holds no packet, cannot be
  // deleted.
  Grid_Up->setEnabled(ARow >= 2 && ARow <= n);
  Grid_Down->setEnabled(ARow >= 1 && ARow < n);
  Grid_Add->setEnabled(true);
  Grid_Delete->setEnabled(Packet(ARow - 1) != nullptr);
  Grid_Clear->setEnabled(n > 0);
  if (TksPortPacket *p = Packet(ARow - 1)) {
    Filter_Start->setEditText(EncodeCharCodes(p->StartString()));
    // the list's own spelling ("[CR][LF]") when the end is one of its entries
    int end = -1;
    for (int k = 0; k < Filter_End->count() && end < 0; ++k)
      if (DecodeCharCodes(Filter_End->itemText(k)) == p->EndString()) end = k;
    // An End that is not in the list is shown as encoded text, for example "[TAB]".
    if (end >= 0)
      Filter_End->setCurrentIndex(end);
    else
      Filter_End->setEditText(EncodeCharCodes(p->EndString()));
    Filter_Length->setValue(p->Length());
  }
}

void TwizMultiplexer::SelectRow(int Row) {
  // Keeps the row between 1 and the last grid row. With no packets the grid has 2 rows, so row 1
  // is chosen.
  Row = std::clamp(Row, 1, std::max(1, Grid->RowCount() - 1));
  Grid->SetRow(Row);
  bool can = true;
  Grid_SelectCell(this, Grid->Col(), Row, can);
}

void TwizMultiplexer::Grid_Update(TObject *) {
  if (!FPackets) return;
  ++FUpdateState;
  {
    TFinallyCall done{[&] { --FUpdateState; }};
    // Adds one header row. With 3 packets the count is 4, covering rows 1 to 3, so the "*" row
    // exists only while the list is empty. The Down key on the last packet is the other way to add
    // a row.
    Grid->SetRowCount(std::max(FPackets->Count(), 1) + 1);
    Grid->InvalidateGrid();
  }
  // Re-selects the current row, clamped to the new size, so the buttons and filter boxes follow
  // deletes and moves.
  SelectRow(Grid->Row());
}

void TwizMultiplexer::Filter_Change(TObject *) {
  // Skipped while the code itself is filling the boxes, and on rows without a packet.
  if (FUpdateState > 0) return;
  TksPortPacket *p = SelectedPacket();
  if (!p) return;
  p->SetStartString(DecodeCharCodes(Filter_Start->currentText()));
  p->SetEndString(DecodeCharCodes(Filter_End->currentText()));
  p->SetLength(Filter_Length->value());
  Grid->InvalidateRow(Grid->Row());
}

int TwizMultiplexer::InsertPacket(int Index, const QString &URL) {
  // Clamping turns an index past either end into an append or a prepend.
  Index = std::clamp(Index, 0, FPackets->Count());
  auto *p = new TksPortPacket(nullptr);
  p->SetURL(URL);
  p->SetStartString(DecodeCharCodes(Filter_Start->currentText()));
  p->SetEndString(DecodeCharCodes(Filter_End->currentText()));
  p->SetLength(Filter_Length->value());
  // The list string is the device from URL. An empty URL gives whatever ExtractCOMDevice returns
  // for "".
  FPackets->InsertObject(Index, ExtractCOMDevice(URL), p);
  return Index;
}

void TwizMultiplexer::Grid_AddClick(TObject *Sender) {
  QString url;
  // Nothing is added when the port editor is cancelled.
  if (!TksMultiplexer::EditPortURL(url)) return;
  // after the selected row; the Insert key puts it at the selected row
  const int selected = Grid->Row() - 1;
  // Suppose row 2 (packet 1) is selected. The button inserts at index 2, which is row 3, while the
  // Insert key inserts at index 1, before the selected packet. On an empty list, index 1 clamps to
  // 0.
  const int index = InsertPacket(Sender == Grid ? selected : selected + 1, url);
  Grid_Update(this);
  SelectRow(index + 1);
}

void TwizMultiplexer::Grid_DeleteClick(TObject *) {
  const int i = Grid->Row() - 1;
  if (!Packet(i)) return;
  // The grid then keeps the same row number. The next packet moves up into that row, or, after the
  // last packet is deleted, the clamp selects the new last row.
  FPackets->Delete(i);
  Grid_Update(this);
}

void TwizMultiplexer::Grid_ClearClick(TObject *) {
  FPackets->Clear();
  Grid_Update(this);
}

void TwizMultiplexer::Grid_UpClick(TObject *) {
  const int i = Grid->Row() - 1;
  // Packet 0 cannot move up. SelectRow(i) follows the moved packet, which is now at index i-1.
  if (i < 1 || !Packet(i)) return;
  FPackets->Move(i, i - 1);
  Grid_Update(this);
  SelectRow(i);
}

void TwizMultiplexer::Grid_DownClick(TObject *) {
  const int i = Grid->Row() - 1;
  // The last packet cannot move down. Row i+2 is the moved packet's new place, index i+1.
  if (i < 0 || i + 1 >= FPackets->Count()) return;
  FPackets->Move(i, i + 1);
  Grid_Update(this);
  SelectRow(i + 2);
}

void TwizMultiplexer::Grid_EditClick(TObject *) {
  // The grid is redrawn only when the editor reports a change.
  if (TksMultiplexer::EditPacketURL(SelectedPacket())) Grid_Update(this);
}

void TwizMultiplexer::Grid_KeyDown(TObject *, int &Key, Qt::KeyboardModifiers) {
  const int i = Grid->Row() - 1;
  // Pressing Down on the last packet row appends an empty-URL packet with the filter boxes'
  // framing and selects it. Setting Key to 0 stops the grid from also moving the cursor.
  if (Key == Qt::Key_Down && i == FPackets->Count() - 1 && Packet(i)) {
    Key = 0;
    InsertPacket(FPackets->Count(), QString());
    Grid_Update(this);
    SelectRow(FPackets->Count());
  } else if (Key == Qt::Key_Insert) {
    Key = 0;
    Grid_AddClick(Grid);
  } else if (Key == Qt::Key_Delete && !Grid->EditorMode()) {
    Key = 0;
    Grid_DeleteClick(this);
  }
}
