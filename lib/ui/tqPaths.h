#pragma once
// A folder chosen by typing it into a field with a history list or by browsing the folder
// tree, optionally with a file filter; the frame checks the folder and can offer to create it.
#include "IniFiles.h"
#include "rtlBase.h"
#include "tqControls.h"
#include <QWidget>

class QCheckBox;
class QFileSystemModel;
class QToolButton;
class QTreeView;

class TLocatePathFrame : public QWidget, public TObject {
  Q_OBJECT
public:
  explicit TLocatePathFrame(QWidget *parent = nullptr);

  // The folder field's text cleaned (blanks and "&" kept), ending with "/".
  QString Path() const;
  // Puts Value into the field and moves the tree to its deepest existing folder.
  void SetPath(const QString &Value);
  bool AllowCreate() const { return FAllowCreate; }
  void SetAllowCreate(bool Value) { FAllowCreate = Value; }
  bool PerformCreate() const { return FPerformCreate; }
  void SetPerformCreate(bool Value) { FPerformCreate = Value; }
  bool PromptCreate() const { return FPromptCreate; }
  void SetPromptCreate(bool Value) { FPromptCreate = Value; }

  // The folder history from a settings section (values "0", "1", ...); false without a file.
  bool LoadFromFile(TCustomIniFile *INIFile, const QString &Section);
  // Writes the history (at most 20 entries).
  void SaveToFile(TCustomIniFile *INIFile, const QString &Section);
  // The history under a key path of the per-user registry.
  bool ReadFromRegistry(const QString &sRegistry, const QString &sKey);
  // Moves the current path to the top of the history and writes it.
  void WriteToRegistry(const QString &sRegistry, const QString &sKey);
  // Checks the folder (and the filter when it shows). With Prompt a missing folder is an error,
  // or with AllowCreate and PromptCreate a question whose Yes sets PerformCreate, Retry stays and
  // Cancel raises "User Cancelled".
  bool Validate(bool Prompt);

  QWidget *Header;
  QLabel *Instructions;
  QWidget *LookupPanel;
  TtqComboBox *Lookup; // bound label "Folder:"
  QToolButton *Button;
  QWidget *Spacer;
  QWidget *Options;
  QTreeView *Browser;
  QWidget *FilterPanel;
  TtqComboBox *Filter; // bound label "Files:"
  QCheckBox *Recursive;

  // The folder the tree shows as selected (empty when none).
  QString BrowserPath() const;

protected:
  void LookupChange();
  void BrowserChange();

private:
  void MoveBrowser(const QString &Folder);
  QFileSystemModel *FModel;
  int FUpdateState = 0;
  bool FAllowCreate = false, FPerformCreate = false, FPromptCreate = false;
};
