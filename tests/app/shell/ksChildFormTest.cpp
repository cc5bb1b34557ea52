#include "ksChildForm.h"
#include "TestSupport.h"
#include "ksFiles.h"
#include "ksInstruments.h"
#include "tqXML.h"
#include <QLabel>
#include <QToolButton>
#include <memory>

namespace {
// Connects without a port; tells when it is freed.
class TChildInstrument : public TCustomInstrument {
public:
  explicit TChildInstrument(TComponent *AOwner, bool *Freed = nullptr) : TCustomInstrument(AOwner), FFreed(Freed) {}
  ~TChildInstrument() override {
    if (Connected()) Disconnect();
    if (FFreed) *FFreed = true;
  }
  bool GetConnected() override { return FActive; }

private:
  bool *FFreed;
};

class TTestChild : public TCustomChildForm {
public:
  using TCustomChildForm::TCustomChildForm;
  int Updates = 0, Changes = 0, Received = 0;
  TObject *LastChange = reinterpret_cast<TObject *>(1);
  void FormUpdate(TObject *Sender) override {
    ++Updates;
    TCustomChildForm::FormUpdate(Sender);
  }
  void DataChanged(TObject *Sender) override {
    ++Changes;
    LastChange = Sender;
    TCustomChildForm::DataChanged(Sender);
  }
  void Instrument_Receive(TObject *, const QByteArray &) override { ++Received; }
};
} // namespace

// Every window starts with an instrument of its own; replacing an owned instrument frees it, a
// foreign one is only unhooked; setting the same one twice adds no second hook; a window that
// goes while its instrument disconnects does not update.
TEST(ChildForm, InstrumentHooksAndOwnership) {
  auto *form = NewChildForm<TTestChild>(nullptr);
  std::unique_ptr<TTestChild> guard(form);
  ASSERT_NE(dynamic_cast<TksInstrument *>(form->Instrument()), nullptr);
  EXPECT_EQ(static_cast<TComponent *>(form->Instrument())->Owner(), form);

  bool ownFreed = false, foreignFreed = false;
  auto *own = new TChildInstrument(form, &ownFreed);
  form->SetInstrument(own);
  form->SetInstrument(own);
  form->Updates = 0;
  form->SetConnected(true);
  EXPECT_TRUE(form->Connected());
  EXPECT_EQ(form->Updates, 1);
  own->Receive(nullptr, "abc");
  EXPECT_EQ(form->Received, 1);

  auto foreign = std::make_unique<TChildInstrument>(nullptr, &foreignFreed);
  form->SetInstrument(foreign.get());
  EXPECT_TRUE(ownFreed);
  form->SetInstrument(nullptr);
  EXPECT_FALSE(foreignFreed);
  form->Updates = 0;
  foreign->Connect();
  EXPECT_EQ(form->Updates, 0); // unhooked

  // An owned instrument that disconnects while its window is destroyed causes no update.
  bool lastFreed = false;
  form->SetInstrument(new TChildInstrument(form, &lastFreed));
  form->SetConnected(true);
  int updates = 0;
  form->SetOnUpdate(TNotifyEvent::Bind(&updates, [&](TObject *) { ++updates; }));
  guard.reset();
  EXPECT_TRUE(lastFreed);
  EXPECT_EQ(updates, 0);
}

// A data file freed elsewhere clears the reference and tells the window once; a selection made
// from inside the window's own OnSelect is dropped; a data file as sender is passed on.
TEST(ChildForm, DataFileAndSelection) {
  std::unique_ptr<TTestChild> form(NewChildForm<TTestChild>(nullptr));
  auto file = std::make_unique<TksFile>();
  form->SetDataFile(file.get());
  EXPECT_EQ(form->LastChange, file.get());
  form->Changes = 0;
  form->SetDataFile(file.get());
  EXPECT_EQ(form->Changes, 0);
  file.reset();
  EXPECT_EQ(form->DataFile(), nullptr);
  EXPECT_EQ(form->Changes, 1);
  EXPECT_EQ(form->LastChange, nullptr);

  std::vector<TObject *> senders;
  form->SetOnSelect(TOnSelectRecord::Bind(&senders, [&](TObject *s, TDateTime, double, int) {
    senders.push_back(s);
    form->SelectRecord(nullptr, 0, 0, 1); // comes back: dropped
  }));
  form->SelectRecord(nullptr, 1, 2, 3);
  TksFile source;
  form->SelectRecord(&source, 1, 2, 3);
  ASSERT_EQ(senders.size(), 2u);
  EXPECT_EQ(senders[0], static_cast<TObject *>(static_cast<TComponent *>(form.get())));
  EXPECT_EQ(senders[1], &source);
}

// The caption reaches the title label; the close button shows only while docked with a handler.
TEST(ChildForm, CaptionAndCloseButton) {
  QWidget owner;
  auto *form = NewChildForm<TTestChild>(&owner);
  form->setWindowTitle("Table1");
  EXPECT_EQ(form->Title()->text(), "Table1");
  owner.show();
  EXPECT_FALSE(form->Close_Button()->isVisibleTo(form));
  form->SetOnCloseClick(TNotifyEvent::Bind(form, [](TObject *) {}));
  EXPECT_TRUE(form->Close_Button()->isVisibleTo(form));
}

// Kinds register with their names; a workspace finds the class by "Tfrm" + name in any case;
// a kind without a class cannot be found.
TEST(ChildForm, Register) {
  ClearChildForms();
  RegisterChildForm(cfTable, ChildFormClassOf<TTestChild>(), "Table", "Table Window");
  EXPECT_EQ(ChildFormRegister()[cfTable].FormName, "Table");
  EXPECT_EQ(ChildFormRegister()[cfTable].FormDescription, "Table Window");
  EXPECT_FALSE(ChildFormRegister()[cfTable].WizardClass);
  TChildFormClass cls = FindChildFormClass("TFRMTABLE");
  ASSERT_TRUE(cls);
  std::unique_ptr<TCustomChildForm> made(cls(nullptr));
  EXPECT_NE(dynamic_cast<TTestChild *>(made.get()), nullptr);
  EXPECT_NE(made->Instrument(), nullptr); // its creation handler ran
  EXPECT_FALSE(FindChildFormClass("TfrmValues"));
  ClearChildForms();
  EXPECT_FALSE(FindChildFormClass("TfrmTable"));
}

// A window writes and reads its instrument's element only when it owns the instrument; a nil
// root writes and reads nothing.
TEST(ChildForm, InstrumentElementOnlyWhenOwned) {
  std::unique_ptr<TTestChild> form(NewChildForm<TTestChild>(nullptr));
  form->Instrument()->SetPortName("tcp://10.0.0.5:4001");
  TXMLReader xml;
  xml.SetXML("<Window/>");
  EXPECT_FALSE(form->SaveToXML(TXMLNode()));
  EXPECT_TRUE(form->SaveToXML(xml.Root()));
  EXPECT_EQ(SelectNodes(xml.Root(), "Instrument").size(), 1u);

  std::unique_ptr<TTestChild> other(NewChildForm<TTestChild>(nullptr));
  EXPECT_TRUE(other->LoadFromXML(xml.Root()));
  EXPECT_EQ(other->Instrument()->PortName(), "tcp://10.0.0.5:4001");

  TksInstrument foreign;
  other->SetInstrument(&foreign);
  TXMLReader empty;
  empty.SetXML("<Window/>");
  EXPECT_TRUE(other->SaveToXML(empty.Root()));
  EXPECT_EQ(SelectNodes(empty.Root(), "Instrument").size(), 0u);
  EXPECT_TRUE(other->LoadFromXML(xml.Root()));
  EXPECT_EQ(foreign.PortName(), "");
  other->SetInstrument(nullptr);
}
