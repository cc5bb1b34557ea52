#pragma once
// The base of the instrument wizards (the maker's banner, settings remembered on Finish) and the
// base frame of one configuration item, which moves its value between the frame and an
// instrument.
#include "ksInstruments.h"
#include "tqControls.h"
#include "tqWizards.h"
#include <QFrame>
#include <QLabel>
#include <memory>

class TCustomKestraneWizard : public TCustomWizard {
  Q_OBJECT
public:
  explicit TCustomKestraneWizard(QWidget *AOwner = nullptr);

  QWidget *Header_Panel;
  QLabel *Header_Image;

  // A descendant writes its remembered settings (lists, paths, last choices) here.
  virtual void FormSave(TObject *Sender) { (void)Sender; }
  // The settings are saved first, so they are kept also when the page then refuses to finish.
  void FinishExecute(TObject *Sender) override;
};

// The maker's banner, drawn for the wizards' header (Width x 115).
QPixmap KestraneBanner(int Width);

class TCustomConfigFrame : public QFrame, public TObject {
  Q_OBJECT
public:
  explicit TCustomConfigFrame(QWidget *AOwner = nullptr);
  ~TCustomConfigFrame() override;

  TtqBoundLabel *LabelOptions() const { return FLabel; }
  int LabelSpacing() const;
  void SetLabelSpacing(int Value);
  TLabelPosition LabelPosition() const;
  void SetLabelPosition(TLabelPosition Value);
  QString LabelCaption() const;
  void SetLabelCaption(const QString &Value);
  bool LabelVisible() const;
  void SetLabelVisible(bool Value);

  QString Text() const { return GetText(); }
  void SetText(const QString &Value) { DoSetText(Value); }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { DoSetReadOnly(Value); }
  TStrings *Commands() { return GetCommands(); }

  virtual QString GetText() const { return QString(); }
  virtual void DoSetText(const QString &Value) { (void)Value; }
  // A read-only frame stays enabled; descendants decide what read-only disables.
  virtual void DoSetReadOnly(bool Value);
  virtual TStrings *GetCommands();
  // Asks the instrument for the item's value and shows it; the base does nothing and gives 0.
  virtual int Read(TksInstrument *Instrument);
  // Sends Commands in order, connecting first when needed. The result counts only the commands
  // the instrument answered: the first one refused or unanswered ends the run, so a caller that
  // gets less than Commands()->Count() knows the item was not set.
  virtual int Write(TksInstrument *Instrument);
  // The frame is built: it becomes read-only, as a frame read from its form does.
  virtual void Loaded();
  void SetupInternalLabel();

  QFrame *Border; // fills the frame, no pen
  // Seconds each command may take to be answered.
  double CommandTimeOut = 5;

protected:
  bool event(QEvent *e) override;
  void changeEvent(QEvent *e) override;
  void moveEvent(QMoveEvent *e) override;
  void resizeEvent(QResizeEvent *e) override;

private:
  void PlaceLabel();
  QPointer<TtqBoundLabel> FLabel;
  bool FReadOnly = false;
  std::unique_ptr<TStringList> FCommands;
};
