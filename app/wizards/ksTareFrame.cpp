/*
 * A configuration frame for an instrument's pressure tare: a read-only value, its date shown
 * beneath when known, and a Set button whose handler the owner supplies. Text arrives as
 * value;date and DoSetText splits it, while GetText gives back only the value. Write asks for
 * confirmation, sends the set commands one by one and reads the tare back with the Get query.
 * FrameUpdate enables the button only while a handler is set and the frame is not read-only.
 */
#include "ksTareFrame.h"
#include "Dialogs.h"
#include "tqFunctions.h"

using namespace Qt::StringLiterals;

TfmeTare::TfmeTare(QWidget *AOwner) : TCustomConfigFrame(AOwner) {
  setObjectName(u"fmeTare"_s);
  resize(200, 50);
  Value = new TtqEdit(this);
  Value->setObjectName(u"Value"_s);
  Value->LabelCaptions().SetLeft(u"Value:"_s);
  Value->setReadOnly(true);
  Button = new QPushButton(u"Set"_s, this);
  Button->setObjectName(u"Button"_s);
  Dated = new TtqEdit(this);
  Dated->setObjectName(u"Dated"_s);
  Dated->setReadOnly(true);
  Dated->setFrame(false);
  Dated->setStyleSheet(u"background: transparent"_s);
  Dated->hide();
  // Both edits start past the width of the longer label, Dated:, plus 8 pixels, so the two rows
  // line up.
  const int left = fontMetrics().horizontalAdvance(u"Dated:"_s) + 8;
  Value->setGeometry(left, 1, 75, 23);
  Button->setGeometry(left + 80, 0, 50, 25);
  Dated->setGeometry(left, 27, 140, 21);
  setMinimumSize(std::max(200, left + 145), 50);
  QObject::connect(Value, &QLineEdit::textChanged, this, [this] { Change(this); });
  QObject::connect(Button, &QPushButton::clicked, this, [this] {
    if (FOnButtonClick) FOnButtonClick(this);
  });
  Loaded();
}

void TfmeTare::Loaded() {
  TCustomConfigFrame::Loaded();
  Change(this);
  FrameUpdate(this);
}

void TfmeTare::SetOnButtonClick(TNotifyEvent Value) {
  FOnButtonClick = std::move(Value);
  FrameUpdate(this);
}

void TfmeTare::FrameUpdate(TObject *) { Button->setEnabled(FOnButtonClick.Assigned() && !ReadOnly()); }

void TfmeTare::Change(TObject *) {}

QString TfmeTare::GetText() const { return GetControlText(Value); }

void TfmeTare::DoSetText(const QString &Text) {
  // Splits at the first semicolon: 10.1;x gives the value 10.1 and shows x as the date, while text
  // without a semicolon fills the value and hides the date edit.
  const qsizetype cut = Text.indexOf(u';');
  Value->setText(cut < 0 ? Text : Text.left(cut));
  const QString date = cut < 0 ? QString() : Text.mid(cut + 1);
  Dated->setText(date);
  Dated->LabelCaptions().SetLeft(u"Dated:"_s);
  Dated->setVisible(!date.isEmpty());
}

void TfmeTare::DoSetReadOnly(bool ReadOnlyValue) {
  EnableControls(this, !ReadOnlyValue);
  // EnableControls would make Value editable; it is reset here because the tare changes only
  // through the button.
  Value->setReadOnly(true);
  TCustomConfigFrame::DoSetReadOnly(ReadOnlyValue);
  FrameUpdate(this);
}

namespace {
// Tab, ACK, NAK, CR, LF and blanks around a reply.
QString TrimReply(const QString &Text) { return TrimChars(Text, u"\t\x06\x15\r\n "_s); }
// A reply counts as refused when it is empty, a lone NAK, or contains NO COMMS! or ERROR in any
// case.
bool Refused(const QString &Reply) {
  return Reply.isEmpty() || Reply == QChar(21) || Reply.contains(u"NO COMMS!"_s, Qt::CaseInsensitive) ||
         Reply.contains(u"ERROR"_s, Qt::CaseInsensitive);
}
} // namespace

int TfmeTare::Write(TksInstrument *Instrument) {
  const QString text = Confirmation.isEmpty() ? u"Ensure the pressure sensor is out of the water"_s : Confirmation;
  if (MessageDlg(u"Set Pressure Tare\n\n"_s + text, mtConfirmation, mbOKCancel) != mrOk)
    throw Exception(u"Pressure Tare not set!"_s);
  if (Instrument) {
    const double timeOut = std::max(Instrument->LineDelay, 5);
    // GetResponse can run events, so the frame may be gone when it returns; self turns that case
    // into EAbort.
    QPointer<QFrame> self(this);
    const QStringList lines = Commands()->Text().split(u'\n', Qt::SkipEmptyParts);
    for (QString line : lines) {
      line = TrimChars(line, u"\r"_s);
      if (line.isEmpty()) continue;
      // a refused or unanswered command (NAK) is no tare either
      if (Refused(TrimReply(Instrument->GetResponse(line, timeOut, QString(), Instrument->CommandPrompt)))) continue;
      if (!self) throw EAbort();
      QString reply = Instrument->GetResponse(Get, timeOut, QString(), Instrument->CommandPrompt);
      if (!self) throw EAbort();
      // Echoes of the query are cut from the reply wherever they appear, ignoring case, before the
      // reply is trimmed and checked.
      if (!Get.isEmpty())
        for (qsizetype at; (at = reply.indexOf(Get, 0, Qt::CaseInsensitive)) >= 0;)
          reply.remove(at, Get.size());
      reply = TrimReply(reply);
      // the tare as the instrument now holds it; no read-back, no tare shown
      if (Refused(reply)) continue;
      // The first line that is accepted and whose tare reads back ends the write; a missing
      // instrument, or every line refused, falls through to the failure.
      SetText(reply);
      return 1;
    }
  }
  throw Exception(u"Failed to set Pressure Tare"_s);
}

void TfmeTare::resizeEvent(QResizeEvent *e) {
  TCustomConfigFrame::resizeEvent(e);
  FrameUpdate(this);
}

void TfmeTare::enterEvent(QEnterEvent *e) {
  TCustomConfigFrame::enterEvent(e);
  FrameUpdate(this);
}
