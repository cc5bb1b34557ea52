// The program's icon lists and their export for the developer.
#include "ksCommon.h"
#include "tqEvents.h"
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QPainter>

namespace {
// The icons of the program's commands, in the order the windows' actions refer to them.
const char *const kIconNames[] = {
    "document-new", "document-open",   "document-save",      "document-save-as",  "document-print",
    "edit-cut",     "edit-copy",       "edit-paste",         "edit-delete",       "edit-undo",
    "view-refresh", "network-connect", "network-disconnect", "go-down",           "go-up",
    "configure",    "help-contents",   "view-statistics",    "office-chart-line", "utilities-terminal",
};

// The file whose time says whether the exported icons are current: this unit's source, found
// below the folder that holds "Images" (a developer's checkout); 0 when it is not there.
QDateTime ReferenceTime(const QString &Root) {
  // Every subfolder of Root is searched and the first match is taken. An invalid time comes back
  // when there is none; ExportImages then uses the epoch, against which no file is older, so
  // without Force nothing is written.
  QDirIterator it(Root, {QStringLiteral("ksCommon_images.cpp")}, QDir::Files, QDirIterator::Subdirectories);
  return it.hasNext() ? QFileInfo(it.next()).lastModified() : QDateTime();
}

// A missing file counts as the oldest time.
QDateTime FileTime(const QString &File) {
  const QFileInfo fi(File);
  // With the epoch for a missing file, any valid reference time makes that file stale, so it is
  // written.
  return fi.exists() ? fi.lastModified() : QDateTime::fromMSecsSinceEpoch(0);
}

// One colour over the whole image, such as an all-transparent cell of a strip, counts as empty.
// The scan stops at the first pixel that differs from the top-left one.
bool IsEmptyImage(const QImage &Image) {
  const QRgb first = Image.pixel(0, 0);
  for (int y = 0; y < Image.height(); ++y)
    for (int x = 0; x < Image.width(); ++x)
      if (Image.pixel(x, y) != first) return false;
  return true;
}

// For a 16x16 list under ".../Images" this gives ".../Images/16x16"; the actions' single bitmaps
// are written there.
QString SizeFolder(const QString &Images, const TImageList &List) {
  return Images + QStringLiteral("/%1x%2").arg(List.Width()).arg(List.Height());
}
} // namespace

// Both lists receive the same names in the same order, so an action's ImageIndex picks the same
// icon at either size; ExportImages relies on this when it writes the large copy of an action that
// uses the standard list.
void TCatalog::CreateImageLists() {
  FImages_Standard = new TImageList(this, 16, 16);
  FImages_Standard->SetName(QStringLiteral("Images_Standard"));
  FImages_Large = new TImageList(this, 32, 32);
  FImages_Large->SetName(QStringLiteral("Images_Large"));
  for (const char *name : kIconNames) {
    FImages_Standard->AddThemeIcon(QString::fromLatin1(name));
    FImages_Large->AddThemeIcon(QString::fromLatin1(name));
  }
}

void TCatalog::ExportImages(const TActionList *Actions, bool Force) {
  QString program = ProgramFolder();
  // Trailing slashes are cut first so that absolutePath gives the program folder's parent rather
  // than the folder itself.
  while (program.size() > 1 && program.endsWith(u'/'))
    program.chop(1);
  // "Images" is looked for beside the program folder first, then inside it; with neither, the
  // export does nothing.
  QString images = QFileInfo(program).absolutePath() + QStringLiteral("/Images");
  if (!QFileInfo(images).isDir()) images = program + QStringLiteral("/Images");
  if (!QFileInfo(images).isDir()) return;
  const QDateTime reference = ReferenceTime(QFileInfo(images).absolutePath());
  const QDateTime t = reference.isValid() ? reference : QDateTime::fromMSecsSinceEpoch(0);

  // Written only when forced or older than the reference; a bitmap of one colour is no icon.
  auto save = [&](const QImage &bitmap, const QString &file) {
    // Without Force a file is rewritten only when it is strictly older than the reference.
    if (!Force && !(FileTime(file) < t)) return;
    if (IsEmptyImage(bitmap)) {
      // An old file for an empty cell is deleted, so no stale icon stays behind.
      QFile::remove(file);
      return;
    }
    SystemEvents()->Execute(this, QStringLiteral("Exporting"), QFileInfo(file).fileName());
    const QString folder = QFileInfo(file).absolutePath();
    if (!QDir().mkpath(folder)) throw Exception(QStringLiteral("Unable to create folder:\n") + folder);
    // The image is saved as a 32-bit RGB BMP without alpha. A folder that cannot be made or a
    // failed write raises and ends the whole export.
    if (!bitmap.convertToFormat(QImage::Format_RGB32).save(file, "BMP"))
      throw EWriteError(QStringLiteral("Cannot write file \"%1\".").arg(QDir::toNativeSeparators(file)));
  };

  // Counts the strips found current; only when both are does the per-action export below get
  // passed over.
  int skipped = 0;
  for (TImageList *list : {FImages_Large, FImages_Standard}) {
    const QString strip = images + u'/' + list->Name() + QStringLiteral(".bmp");
    // A strip is skipped only when it is current and its size folder also exists, since the
    // per-action files need that folder.
    if (!Force && !(FileTime(strip) < t) && QFileInfo(SizeFolder(images, *list)).isDir()) {
      ++skipped;
      continue;
    }
    // Ten icons per row: 23 icons give (23 + 9) / 10 = 3 rows, a 160x48 strip for 16x16 icons. An
    // empty list still gets one row, so the image has a size.
    const int rows = (list->Count() + 9) / 10;
    QImage bitmap(list->Width() * 10, list->Height() * std::max(rows, 1), QImage::Format_ARGB32);
    bitmap.fill(Qt::transparent);
    QPainter p(&bitmap);
    // Icon i goes to column i % 10 and row i / 10: icon 23 lands at x = 3 * 16 = 48, y = 2 * 16 =
    // 32.
    for (int i = 0; i < list->Count(); ++i)
      p.drawImage(i % 10 * list->Width(), i / 10 * list->Height(), list->GetImage(i));
    p.end();
    save(bitmap, strip);
  }

  if (!Actions || (!Force && skipped == 2)) return;
  const TImageList *own = Actions->Images();
  if (!own) return;
  for (int i = 0; i < Actions->ActionCount(); ++i) {
    // Actions that are not TCustomAction, or have no name, have no file name and are passed over.
    const auto *action = dynamic_cast<const TCustomAction *>(Actions->Actions(i));
    if (!action || action->Name().isEmpty()) continue;
    const QString name = action->Name() + QStringLiteral(".bmp");
    save(own->GetImage(action->ImageIndex()), SizeFolder(images, *own) + u'/' + name);
    // An action list that draws from the standard list also gets each icon's 32x32 copy, taken at
    // the same index from the large list.
    if (own == FImages_Standard)
      save(FImages_Large->GetImage(action->ImageIndex()), SizeFolder(images, *FImages_Large) + u'/' + name);
  }
}
