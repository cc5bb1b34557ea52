/*
 * Builds the common base for the instrument wizards and the base frame for one instrument setting.
 * The wizard constructor draws a banner pixmap and puts it in a header panel above the pages, and
 * its Finish saves settings before the inherited finish runs. Each config frame owns a caption
 * label that lives beside the frame, under the frame's parent, so the frame keeps that label's
 * position, enabled state and layout direction in step with its own. Write sends the frame's
 * command list to an instrument one command at a time and returns how many were answered.
 */
#include "ksCustomWizard.h"
#include "AlignLayout.h"
#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

// ---- TCustomKestraneWizard ----

QPixmap KestraneBanner(int Width) {
  // The width is clamped to at least 1 so a zero or negative width still gives a drawable pixmap.
  // The height of 115 matches the header panel's fixed height.
  QPixmap pixmap(std::max(Width, 1), 115);
  QPainter p(&pixmap);
  QLinearGradient g(0, 0, pixmap.width(), 0);
  g.setColorAt(0, QColor(0x0b, 0x3d, 0x5c));
  g.setColorAt(1, QColor(0x2a, 0x7f, 0xa8));
  p.fillRect(pixmap.rect(), g);
  // a swell line under the name
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(255, 255, 255, 90), 2));
  QPainterPath wave;
  wave.moveTo(0, 92);
  // Each 40-pixel step adds two quadratic curves, a crest toward y 84 and a trough toward y 100
  // around the baseline of 92. Because the loop runs while x <= width, the last wave goes past the
  // right edge; for width 100 the steps start at x 0, 40 and 80, and the path ends at 120.
  for (int x = 0; x <= pixmap.width(); x += 40)
    wave.quadTo(x + 10, 84, x + 20, 92), wave.quadTo(x + 30, 100, x + 40, 92);
  p.drawPath(wave);
  QFont f = p.font();
  f.setPointSize(22);
  f.setBold(true);
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(QRect(20, 16, pixmap.width() - 40, 50), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Kestrane"));
  f.setPointSize(10);
  f.setBold(false);
  p.setFont(f);
  p.drawText(QRect(22, 58, pixmap.width() - 40, 22), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("Oceanographic instruments"));
  return pixmap;
}

TCustomKestraneWizard::TCustomKestraneWizard(QWidget *AOwner) : TCustomWizard(AOwner) {
  setWindowTitle(QStringLiteral("CustomKestraneWizard"));
  setMinimumSize(550, 500);
  resize(544, 496);
  setAutoFillBackground(true);
  QPalette pal = palette();
  // The window background takes the palette's Base colour, so the wizard's background matches its
  // input fields.
  pal.setColor(QPalette::Window, pal.color(QPalette::Base));
  setPalette(pal);
  Header_Panel = new QWidget(this);
  Header_Panel->setObjectName(QStringLiteral("Header_Panel"));
  Header_Image = new QLabel(Header_Panel);
  Header_Image->setObjectName(QStringLiteral("Header_Image"));
  Header_Image->setScaledContents(false);
  // The banner is drawn once at 1280 pixels wide and is neither scaled nor re-rendered. A wider
  // window shows more of it up to that width, and a narrower one crops it on the right.
  Header_Image->setPixmap(KestraneBanner(1280));
  Header_Image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  auto *header = new TAlignLayout(Header_Panel);
  header->AddWidget(Header_Image, alClient);
  Header_Panel->setFixedHeight(115);
  // The header goes into Pages' align layout after Buttons, at the top. If TAlignLayout::Of finds
  // no layout, the panel is created but not placed in one.
  if (auto *layout = TAlignLayout::Of(Pages)) layout->InsertWidgetAfter(Header_Panel, Buttons, alTop);
}

void TCustomKestraneWizard::FinishExecute(TObject *Sender) {
  FormSave(nullptr);
  TCustomWizard::FinishExecute(Sender);
}

// ---- TCustomConfigFrame ----

TCustomConfigFrame::TCustomConfigFrame(QWidget *AOwner) : QFrame(AOwner) {
  Border = new QFrame(this);
  Border->setObjectName(QStringLiteral("Border"));
  Border->setFrameShape(QFrame::NoFrame);
  Border->setAttribute(Qt::WA_TransparentForMouseEvents);
  SetupInternalLabel();
}

TCustomConfigFrame::~TCustomConfigFrame() {
  // The label may have been reparented to the frame's parent, so deleting the frame would not
  // delete it as a child. The QPointer is null if the label was already destroyed elsewhere.
  if (FLabel) delete FLabel.data();
}

void TCustomConfigFrame::SetupInternalLabel() {
  // Repeated calls keep the one existing label.
  if (FLabel) return;
  FLabel = new TtqBoundLabel(this);
  // The label is moved to the frame's parent so it sits next to the frame rather than inside it. A
  // frame without a parent keeps the label as its own child.
  if (parentWidget()) FLabel->setParent(parentWidget());
  FLabel->SetFocusControl(this);
  FLabel->SetCaption(QString());
}

// Without a label, the getters report the defaults of 3, lpLeft and an empty caption, and the
// setters do nothing.
int TCustomConfigFrame::LabelSpacing() const { return FLabel ? FLabel->Spacing() : 3; }
void TCustomConfigFrame::SetLabelSpacing(int Value) {
  if (FLabel) FLabel->SetSpacing(Value);
}
TLabelPosition TCustomConfigFrame::LabelPosition() const { return FLabel ? FLabel->Position() : lpLeft; }
void TCustomConfigFrame::SetLabelPosition(TLabelPosition Value) {
  if (FLabel) FLabel->SetPosition(Value);
}
QString TCustomConfigFrame::LabelCaption() const { return FLabel ? FLabel->Caption() : QString(); }
void TCustomConfigFrame::SetLabelCaption(const QString &Value) {
  if (!FLabel) return;
  FLabel->SetCaption(Value);
  PlaceLabel();
}
bool TCustomConfigFrame::LabelVisible() const { return FLabel && !FLabel->isHidden(); }
void TCustomConfigFrame::SetLabelVisible(bool Value) {
  if (!FLabel) return;
  // The label is shown only when the frame itself would be visible in its parent, so asking to
  // show the label of a hidden frame leaves it hidden.
  FLabel->setVisible(Value && isVisibleTo(parentWidget()));
  PlaceLabel();
}

void TCustomConfigFrame::PlaceLabel() {
  if (FLabel) FLabel->AdjustBounds();
}

void TCustomConfigFrame::DoSetReadOnly(bool Value) {
  FReadOnly = Value;
  setEnabled(true);
}

TStrings *TCustomConfigFrame::GetCommands() {
  // The list is created on first request, so Commands() never returns null.
  if (!FCommands) FCommands = std::make_unique<TStringList>();
  return FCommands.get();
}

int TCustomConfigFrame::Read(TksInstrument *) { return 0; }

int TCustomConfigFrame::Write(TksInstrument *Instrument) {
  if (!Instrument) return 0;
  if (!Instrument->Connected()) Instrument->Connect();
  // Guards against the frame being destroyed while GetResponse waits. The commands are copied into
  // lines beforehand, so the loop never reads the frame's own list after that.
  QPointer<QFrame> self(this);
  TStrings *commands = GetCommands();
  const QStringList lines = [&] {
    QStringList l;
    for (int i = 0; i < commands->Count(); ++i)
      l << commands->Strings(i);
    return l;
  }();
  int sent = 0;
  for (const QString &line : lines) {
    if (!Instrument->Connected()) break;
    // NAK: refused, or no prompt came back in time
    const QString reply = Instrument->GetResponse(line, CommandTimeOut);
    // For example, with commands A, B and C, where B's reply contains "error" in any case, the
    // loop stops at B and Write returns 1.
    if (reply.isEmpty() || reply[0] == QChar(21) || reply.contains(u"ERROR", Qt::CaseInsensitive)) break;
    ++sent;
    if (!self) break;
  }
  return sent;
}

// SetReadOnly goes through the virtual DoSetReadOnly, so a descendant's read-only handling runs
// here too.
void TCustomConfigFrame::Loaded() { SetReadOnly(true); }

bool TCustomConfigFrame::event(QEvent *e) {
  // the label itself follows the frame to its new parent
  return QFrame::event(e);
}

void TCustomConfigFrame::changeEvent(QEvent *e) {
  if (FLabel) {
    // The label is a sibling of the frame rather than its child, so enabled state and layout
    // direction do not reach it by themselves and are copied here.
    if (e->type() == QEvent::EnabledChange) FLabel->setEnabled(isEnabled());
    if (e->type() == QEvent::LayoutDirectionChange) FLabel->setLayoutDirection(layoutDirection());
  }
  QFrame::changeEvent(e);
}

void TCustomConfigFrame::moveEvent(QMoveEvent *e) {
  QFrame::moveEvent(e);
  // The label is positioned from the frame's geometry, so every move or resize of the frame
  // re-places it.
  PlaceLabel();
}

void TCustomConfigFrame::resizeEvent(QResizeEvent *e) {
  QFrame::resizeEvent(e);
  // Border is a child covering the whole frame, so it is resized to the new rect each time.
  Border->setGeometry(rect());
  PlaceLabel();
}
