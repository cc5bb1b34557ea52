// Quillet's own sections of a workspace: the recording details, the project filters, the ribbon
// state and the project's files, read back with a question for each file that moved.
#include "Dialogs.h"
#include "ExceptionGuard.h"
#include "Quillet_Forms.h"
#include "Quillet_Forms_internal.h"
#include "Ribbon.h"
#include "tqFunctions.h"
#include "tqXML.h"
#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {
QString WithSlash(const QString &Folder) {
  QString f = Folder;
  if (!f.isEmpty() && !f.endsWith(u'/')) f += u'/';
  return f;
}

// A file the workspace names, read against the workspace's folder when relative. A workspace
// written on Windows separates folders with "\" and may pad the name with blanks, so those are
// read as such, unless the name as it stands is there: then it is that file's own.
QString StoredPath(const QString &Stored, const QString &Folder) {
  const auto place = [&](const QString &Name) {
    if (Name.startsWith(u'/') || (Name.size() >= 2 && Name[1] == u':')) return Name;
    return QDir::cleanPath(Folder + Name);
  };
  QString last;
  for (const QString &name : {Stored, Stored.trimmed()})
    for (const QString &candidate : {name, QString(name).replace(u'\\', u'/')}) {
      last = place(candidate);
      if (const QFileInfo info(last); info.exists() || info.isSymLink()) return last;
    }
  return last;
}

QString FolderOf(const QString &FileName) { return FileName.left(FileName.lastIndexOf(u'/') + 1); }
QString NameOf(const QString &FileName) { return FileName.mid(FileName.lastIndexOf(u'/') + 1); }
} // namespace

TRibbonPage *TfrmQuilletMain::RecordingPage() const {
  for (int i = 0; Toolbar() && i < Toolbar()->PageCount(); ++i)
    if (Toolbar()->Pages(i)->objectName().compare(u"Recording"_s, Qt::CaseInsensitive) == 0) return Toolbar()->Pages(i);
  return nullptr;
}

int TfrmQuilletMain::SaveToXML(const TXMLNode &Root, const QString &Path) {
  if (!Root) throw Exception(u"XML Root node not defined"_s);
  int result = TCustomMainForm::SaveToXML(Root, Path);
  // The recording and the filters follow the instrument; they are appended when it has none.
  const TXMLNode instrument = SelectNode(Root, u"./Instrument"_s);
  const TXMLNode recording = instrument ? InsertChildElement(Root, u"Recording"_s, instrument, true)
                                        : InsertChildElement(Root, u"Recording"_s);
  FRecording_Details.SaveToXML(recording);
  FFilters.SaveToXML(InsertChildElement(Root, u"Filters"_s, recording, true));

  if (TRibbonPage *page = RecordingPage()) FRecording_PageActive = Toolbar()->ActivePage() == page;
  const TXMLNode toolbars = InsertChildElement(Root, u"Toolbars"_s);
  if (FRecording_PageActive) WriteNodeAttribute(toolbars, u"Active"_s, u"Recording"_s);

  const TXMLNode files = InsertChildElement(Root, u"Files"_s);
  for (int i = 0; FFiles && i < FFiles->Count(); ++i) {
    TksFile *file = FFiles->Items(i);
    if (!file) continue;
    const QString name = QFileInfo(file->FileName()).absoluteFilePath();
    const TXMLNode e = InsertChildElement(files, u"File"_s);
    WriteNodeAttribute(e, u"Name"_s, NameOf(name));
    AddChildElement(e, u"Path"_s, name);
    if (file->FileDate() > 0) AddChildFloat(e, u"Date"_s, file->FileDate());
    if (file->FileSize() > 0) AddChildElement(e, u"Size"_s, QString::number(file->FileSize()));
    file->Columns()->SaveToXML(InsertChildElement(e, u"Columns"_s));
    file->Header()->SaveToXML(InsertChildElement(e, u"Header"_s));
    ++result;
  }
  return result;
}

// The name to add for a file the workspace names, or empty to leave it out. Moved files are
// looked for in the folder where the user found the last one.
QString TfrmQuilletMain::LocateFile(const QString &FileName, const QString &WorkspaceFolder, QString &SearchFolder,
                                    bool &SkipMissing) {
  // One that is there but no file (a folder, a pipe, a device) is listed and its load says why.
  if (const QFileInfo info(FileName); info.exists() || info.isSymLink()) return FileName;
  if (SkipMissing) return QString();
  if (!SearchFolder.isEmpty() && QFileInfo(SearchFolder + NameOf(FileName)).isFile())
    return SearchFolder + NameOf(FileName);
  for (;;) {
    const int answer = MessageDlg(u"Unable to locate file \""_s + FileName + u"\".\r\n\r\nDo you want to locate it?"_s,
                                  mtError, Btn(mbYes) | Btn(mbNo) | Btn(mbNoToAll));
    if (answer == mrNoToAll) {
      SkipMissing = true;
      return QString();
    }
    if (answer != mrYes) return FileName;
    if (SearchFolder.isEmpty())
      SearchFolder = QFileInfo(FolderOf(FileName)).isDir() ? FolderOf(FileName) : WorkspaceFolder;
    QString picked = SearchFolder + NameOf(FileName);
    if (OpenFileDialog(picked, u"Locate File"_s, DataFileFilter, 1, QFileInfo(FileName).suffix(), SearchFolder)) {
      SearchFolder = FolderOf(QFileInfo(picked).absoluteFilePath());
      return picked;
    }
  }
}

int TfrmQuilletMain::LoadFromXML(const TXMLNode &Root, const QString &Path) {
  if (!Root) throw Exception(u"XML Root node not defined"_s);
  // A template or chart file is read into the open workspace: the project keeps its files and
  // filters, and gains the files the template lists. A workspace replaces them; anything
  // unsaved is asked about first, as when the workspace closes.
  const bool merge = Root.NodeName() == u"Template"_s;
  if (!merge) SaveModifiedFiles();
  const QString folder = WithSlash(Path);
  ++FFiles_Loading;
  FFiles->BeginUpdate();
  struct TEnd {
    TfrmQuilletMain *F;
    ~TEnd() {
      --F->FFiles_Loading;
      Guarded([this] {
        F->FFiles->EndUpdate();
        F->StartFilesTimer(2000);
      });
    }
  } end{this};

  if (!merge) {
    for (int i = FFiles->Count() - 1; i >= 0; --i)
      if (TksFile *f = FFiles->Items(i)) DropFile(f);
    FFiles_Selected->Clear();
    FFiles_Told.clear();
    FFiles_DateTime.Clear();
    FFiles_Depth.Clear();
  }
  // A file without recording details keeps the window's.
  if (const TXMLNode recording = SelectNode(Root, u"./Recording"_s); recording) {
    FRecording_Details.LoadFromXML(recording);
    ShowGPSPort();
    ShowRecordingFiles(FRecording_Details.FileNaming.FilePath(), FRecording_Details.FileNaming.FileStartIndex());
    FRecording_Loaded = true;
  }
  if (const TXMLNode filters = SelectNode(Root, u"./Filters"_s); filters || !merge) FFilters.LoadFromXML(filters);
  FRecording_PageActive = ReadNodeBoolean(SelectNode(Root, u"./Toolbars/Recording"_s), u"Active"_s, false) ||
                          ReadNodeAttribute(SelectNode(Root, u"./Toolbars"_s), u"Active"_s, QString())
                                  .compare(u"Recording"_s, Qt::CaseInsensitive) == 0;

  int result = 0;
  QString searchFolder;
  bool skipMissing = false;
  const TXMLNode first = SelectNode(Root, u"./Files/File"_s);
  for (pugi::xml_node n = first.PugiNode(); n; n = n.next_sibling()) {
    const TXMLNode node(Root.OwnerDocument(), n);
    if (!node.IsElement() || node.NodeName().compare(u"File"_s, Qt::CaseInsensitive) != 0) continue;
    const QString stored = ReadNodeText(node, u"Path"_s, QString());
    if (stored.trimmed().isEmpty()) continue;
    const QString name = LocateFile(StoredPath(stored, folder), folder, searchFolder, skipMissing);
    if (name.isEmpty()) continue;
    // Kept though missing: the question said so, the loader need not say it again. A name that
    // is there but no file (a folder, a pipe) was asked nothing: the loader says why.
    if (const QFileInfo info(name); !info.exists() && !info.isSymLink()) FFiles_Told << info.absoluteFilePath();
    if (AddProjectFile(name)) ++result;
  }

  result += TCustomMainForm::LoadFromXML(Root, Path);
  if (FRecording_PageActive)
    if (TRibbonPage *page = RecordingPage()) {
      Toolbar()->SetTabVisible(page, true); // its buttons never show under another page's tab
      Toolbar()->SetActivePage(page);
    }
  return result;
}
