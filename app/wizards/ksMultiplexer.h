#pragma once
// A multiplexer merges what several ports receive into one stream: each port packet frames its
// port's data and hands every packet, with its source's name and a colon in front, to the
// multiplexer's own buffer. The wizard lists the ports and their framing.
#include "ksConnectionWizard.h"
#include "ksPackets.h"
#include "tqFunctions.h"
#include <functional>

class TksMultiplexer : public TCustomInstrument {
public:
  explicit TksMultiplexer(TComponent *AOwner = nullptr);
  ~TksMultiplexer() override;

  TComponentStringList *Packets() const { return FPackets.get(); }
  TksPortPacket *Packet(int Index) const;
  // Reuses a packet with the same port, start, end (any case) and length, else appends one
  // under Name; the packet's header becomes Name without ":" at its ends, then ":".
  int AddPacket(const QString &Name, const QString &URL, const QString &Start, const QString &End, int Length);

  bool GetConnected() override;
  void Receive(TObject *Sender, const QByteArray &Value) override;
  // Opens every packet's port. False when one of them could not be opened (the reason is
  // logged, naming the port); the others listen all the same.
  bool Connect() override;
  void Disconnect() override;
  TXMLNode SaveToXML(const TXMLNode &Node) override;
  TXMLNode LoadFromXML(const TXMLNode &Node) override;

  // While connected: the sources whose port is not open (it did not open, or it closed since),
  // by name, each once. A lost source ends nothing: the others go on and nobody is asked.
  QStringList ClosedSources() const;
  // After a source's port closed while connected.
  TNotifyEvents *OnSourceClosed() const { return FOnSourceClosed.get(); }

  // Asks for a port's settings with the plain connection wizard; True with URL completed.
  static bool EditPortURL(QString &URL);
  static bool EditPacketURL(TksPortPacket *Packet);
  // Tests put a scripted editor in place of the dialog; an empty function restores it.
  static void SetPortEditor(std::function<bool(QString &)> Editor);

private:
  void SourceClosed(TObject *Sender);
  std::unique_ptr<TComponentStringList> FPackets;
  std::unique_ptr<TNotifyEvents> FOnSourceClosed = std::make_unique<TNotifyEvents>();
  bool FConnected = false;
};

class TwizMultiplexer : public TCustomWizard {
  Q_OBJECT
public:
  explicit TwizMultiplexer(QWidget *AOwner = nullptr);
  ~TwizMultiplexer() override;

  TTabSheet *Connections_Page;
  QWidget *Header;
  QLabel *Instructions;
  QWidget *Filter_Panel;
  QLabel *Filter_Label, *Filter_Length_Units;
  TtqComboBox *Filter_Start, *Filter_End;
  QSpinBox *Filter_Length; // with its own arrows
  TtqGrid *Grid;
  QWidget *Grid_Buttons;
  QToolButton *Grid_Up, *Grid_Down, *Grid_Add, *Grid_Delete, *Grid_Clear;

  TComponentStringList *Packets() const { return FPackets.get(); }
  TksPortPacket *Packet(int Index) const;
  // The packet of the selected grid row, null on the "*" row.
  TksPortPacket *SelectedPacket() const;

  void Assign(const TObject *Source);
  void AssignTo(TObject *Dest);
  void FormCreate(TObject *Sender) override;
  void FormShow(TObject *Sender) override;
  bool ValidatePage(TObject *Sender, TTabSheet *Page, bool Prompt) override;
  bool Apply() override;

  void Grid_GetCell(TObject *Sender, int ACol, int ARow, QString &Value);
  void Grid_SetCell(TObject *Sender, int ACol, int ARow, const QString &Value);
  void Grid_SelectCell(TObject *Sender, int ACol, int ARow, bool &CanSelect);
  void Grid_Update(TObject *Sender);
  void Grid_KeyDown(TObject *Sender, int &Key, Qt::KeyboardModifiers Shift);
  void Filter_Change(TObject *Sender);
  void Grid_AddClick(TObject *Sender);
  void Grid_DeleteClick(TObject *Sender);
  void Grid_ClearClick(TObject *Sender);
  void Grid_UpClick(TObject *Sender);
  void Grid_DownClick(TObject *Sender);
  void Grid_EditClick(TObject *Sender);
  // A new packet at Index with URL and the filter boxes' framing; its index.
  int InsertPacket(int Index, const QString &URL);

private:
  void SelectRow(int Row);
  int FUpdateState = 0;
  std::unique_ptr<TComponentStringList> FPackets;
};
