#pragma once
// The wizard in which the user prepares the export of a data file to one of the formats of
// hydrographic software: format, header texts and position, cast selection, date, time and
// decimal conventions (remembered per format), folder and file name. The caller exports.
#include "ksCustomWizard.h"
#include "ksFiles.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QToolButton;
class TRadioGroup;
class TtqEdit;

class TwizExport : public TCustomKestraneWizard {
  Q_OBJECT
public:
  explicit TwizExport(QWidget *AOwner = nullptr);

  TTabSheet *Options_Page, *Files_Page;
  TRadioGroup *Options_Format;
  QComboBox *Options_Message, *Options_Vessel;
  TtqEdit *Options_Latitude, *Options_Longitude;
  QLabel *Options_Position_Note;
  TtqEdit *Options_Cast_Start, *Options_Cast_Interval;
  QLabel *Options_Cast_Start_Note, *Options_Cast_Interval_Note;
  QComboBox *Options_Cast_Direction;
  QComboBox *File_Path, *File_Name;
  QToolButton *File_Path_Button, *File_Name_Button;
  QCheckBox *File_Append_CastInfo;
  QLabel *File_Example_CastInfo;
  QGroupBox *FormatSettings;
  QComboBox *FormatSettings_Date_Order, *FormatSettings_Date_Separator, *FormatSettings_Time_Separator,
      *FormatSettings_Decimal_Separator;

  TksExportFormat Format() const;
  void SetFormat(TksExportFormat Value);
  QString FileName() const;
  void SetFileName(const QString &Value);
  TksExportOptions Options() const;
  // The save dialog's filter: one entry per format, "Kestrane Data (*.ksd)|*.ksd|...".
  static QString FileFilter();

  // Sets the caption and takes the header texts, position, folder and name from ActiveFile;
  // what Execute does before it runs the wizard.
  void Prepare(const QString &sCaption, TksFile *ActiveFile);
  bool Execute(const QString &sCaption, TksFile *ActiveFile);

  void FormCreate(TObject *Sender) override;
  void FormShow(TObject *Sender) override;
  void FormHide(TObject *Sender) override;
  bool ValidatePage(TObject *Sender, TTabSheet *Page, bool Prompt) override;
  void FormSave(TObject *Sender) override;
  void FormLoad(TObject *Sender);

  void Options_Change(TObject *Sender);
  void Position_Exit(TObject *Sender);
  void GeodeticKeyPress(TObject *Sender, QChar &Key);
  void File_Change(TObject *Sender);
  void File_Path_Click(TObject *Sender);
  void File_Name_Click(TObject *Sender);

private:
  void EnableBox(QWidget *Control, bool Enabled);
  QWidget *BuildOptionsPage();
  QWidget *BuildFilesPage();
  int FChanging = 0;
  int FLoadedFormat = -1; // the format whose remembered conventions the boxes show
};

// The one export wizard of the program, made on first use.
TwizExport *wizExport(QWidget *Owner = nullptr);
