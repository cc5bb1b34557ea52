#pragma once
// The full-window File menu of both programs (the ribbon's backstage): Save, Save As, Open,
// Close, a New page, a Recent page of pinned and unpinned workspaces, and Exit. It knows
// nothing of workspaces: every file operation goes to the events its owner sets.
#include "Backstage.h"
#include "rtlBase.h"
#include <vector>

class QFrame;
class QLabel;
class QToolButton;
class QVBoxLayout;
class TCustomIniFile;

using TGetFileName = TEvent<TObject *, QString &>;
using TFileEvent = TEvent<TObject *, const QString &>;

// One recent workspace: its name over its folder, and a pin.
class TRecentEntry : public QWidget {
  Q_OBJECT
public:
  TRecentEntry(const QString &FileName, QWidget *parent);
  // The name without folder, and the folder with its trailing separator.
  QString Caption() const { return FCaption; }
  QString Description() const { return FDescription; }
  QString FullName() const;
  bool Pinned() const;
  void SetPinned(bool value);
  QToolButton *Item() const { return FItem; }
  QToolButton *Pin() const { return FPin; }

private:
  QString FCaption, FDescription;
  QToolButton *FItem, *FPin;
};

class TfmeFileMenu : public TBackstage, public TObject {
  Q_OBJECT
public:
  explicit TfmeFileMenu(QWidget *AOwner = nullptr);
  ~TfmeFileMenu() override;

  QString DefaultFilter() const { return FDefaultFilter; }
  void SetDefaultFilter(const QString &value) { FDefaultFilter = value; }
  QString DefaultExt() const { return FDefaultExt; }
  void SetDefaultExt(const QString &value) { FDefaultExt = value; }
  void SetOnGetFileName(TGetFileName value) { FOnGetFileName = std::move(value); }
  void SetOnOpenFile(TNotifyEvent value) { FOnOpenFile = std::move(value); }
  void SetOnSaveFile(TNotifyEvent value) { FOnSaveFile = std::move(value); }
  void SetOnSaveFileAs(TNotifyEvent value) { FOnSaveFileAs = std::move(value); }
  void SetOnCloseFile(TNotifyEvent value) { FOnCloseFile = std::move(value); }
  // After the user pinned or unpinned an entry.
  void SetOnRecentChanged(TNotifyEvent value) { FOnRecentChanged = std::move(value); }
  void SetOpenFile(TFileEvent value) { FOpenFile = std::move(value); }
  void SetSaveFile(TFileEvent value) { FSaveFile = std::move(value); }
  // After Open, Save, Save As and Close (the owner closes the menu).
  void SetOnExit(TNotifyEvent value) { FOnExit = std::move(value); }

  bool LoadRecent(TCustomIniFile *INIFile);
  bool SaveRecent(TCustomIniFile *INIFile);
  // The entry's index on the Recent page (header 0, template 1, pinned, separator, unpinned).
  int InsertRecent(const QString &sFileName, bool Pinned);
  // Full names in page order.
  QStringList RecentNames(bool Pinned) const;
  TRecentEntry *FindRecent(const QString &FileName) const;
  bool SeparatorVisible() const { return FSeparatorVisible; }

  void Save_Execute();
  void SaveAs_Execute();
  void Open_Execute();
  void Close_Execute();
  void Exit_Item_Click();
  void Recent_Item_Click(TRecentEntry *Entry);
  void Recent_Button_Click(TRecentEntry *Entry);

  QWidget *NewPage() const { return FNewPage; }
  QWidget *RecentPage() const { return FRecentPage; }

private:
  TRecentEntry *InsertEntry(const QString &FileName, bool Pinned, bool &Found);
  void Relayout();
  void Exit();
  QString CurrentFileName() const;
  QWidget *MakeNewPage();
  QString FDefaultFilter, FDefaultExt;
  TGetFileName FOnGetFileName;
  TNotifyEvent FOnOpenFile, FOnSaveFile, FOnSaveFileAs, FOnCloseFile, FOnExit, FOnRecentChanged;
  TFileEvent FOpenFile, FSaveFile;
  QWidget *FNewPage, *FRecentPage;
  QVBoxLayout *FRecentLayout;
  QLabel *FRecentHeader;
  QWidget *FTemplate;
  QFrame *FSeparator;
  std::vector<TRecentEntry *> FPinned, FUnpinned;
  bool FSeparatorVisible = false;
};
