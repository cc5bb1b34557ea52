// A printer's papers come from its driver through QPrinterInfo; the PDF printer has none of
// its own, so it offers the standard sheets. Sizes are the driver's units: tenths of a
// millimetre for papers, device pixels for the page.
#include "tqPrinters.h"
#include "rtlBase.h"
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>
#include <cmath>
#include <memory>

namespace {

// One paper: its name, its Windows paper code from QPageSize::windowsId, and its size in tenths of
// a millimetre.
struct TPaper {
  QString Name;
  int Code;
  QPoint Size;
};

// E.g. A4, 210 x 297 mm, gives (2100, 2970); lround rounds halves away from zero.
QPoint TenthsOfMillimetre(const QPageSize &Size) {
  const QSizeF mm = Size.size(QPageSize::Millimeter);
  return QPoint(int(std::lround(mm.width() * 10)), int(std::lround(mm.height() * 10)));
}

// The papers of the current printer, in the driver's order.
QList<TPaper> CurrentPapers() {
  QList<TPaper> r;
  QPrinter &p = Printer();
  // Driver papers are read only for native output with a named printer; PDF output falls through
  // to the standard list.
  if (p.outputFormat() == QPrinter::NativeFormat && !p.printerName().isEmpty()) {
    const QPrinterInfo info(p);
    for (const QPageSize &s : info.supportedPageSizes())
      r.append({s.name().left(64), s.windowsId(), TenthsOfMillimetre(s)});
  }
  // The standard sheets also stand in when the driver lists no paper.
  if (r.isEmpty()) {
    static const struct {
      const char *Name;
      QPageSize::PageSizeId Id;
    } standard[] = {{"A3", QPageSize::A3},         {"A4", QPageSize::A4},       {"A5", QPageSize::A5},
                    {"Letter", QPageSize::Letter}, {"Legal", QPageSize::Legal}, {"Tabloid", QPageSize::Tabloid}};
    for (const auto &s : standard) {
      const QPageSize size(s.Id);
      r.append({QString::fromLatin1(s.Name), size.windowsId(), TenthsOfMillimetre(size)});
    }
  }
  return r;
}

void SelectPrinter(int Index) {
  // A negative index keeps the current printer without checking anything.
  if (Index < 0) return;
  const QStringList names = PrinterNames();
  if (Index >= names.size()) throw Exception(QStringLiteral("Printer selection out of range"));
  Printer().setPrinterName(names[Index]);
}

} // namespace

QPrinter &Printer() {
  // Created on first call and kept until the process ends; every function here works on this one
  // printer.
  static std::unique_ptr<QPrinter> printer;
  if (!printer) {
    printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    // No default printer: output goes to PDF at 300 dpi.
    if (printer->printerName().isEmpty()) {
      // A chart is printed as a picture of the page: 300 dpi keeps that picture within reason.
      printer->setOutputFormat(QPrinter::PdfFormat);
      printer->setResolution(300);
    }
  }
  return *printer;
}

QStringList PrinterNames() { return QPrinterInfo::availablePrinterNames(); }

int PrinterIndex() {
  QPrinter &p = Printer();
  if (p.outputFormat() != QPrinter::NativeFormat) return -1;
  // Also -1 when the printer's name is not among the installed names.
  return int(PrinterNames().indexOf(p.printerName()));
}

void GetPaperNames(TStrings *List, int PrinterIndex, QList<int> *Codes) {
  Q_ASSERT(List);
  SelectPrinter(PrinterIndex);
  const QList<TPaper> papers = CurrentPapers();
  QStringList names;
  QList<int> codes;
  for (const TPaper &p : papers) {
    names << p.Name;
    codes << p.Code;
  }
  if (names.size() != codes.size())
    throw Exception(QStringLiteral("DeviceCapabilities reports different number of papers and  paper names!"));
  List->BeginUpdate();
  List->Clear();
  List->AddStrings(names);
  List->EndUpdate();
  if (Codes) *Codes = codes;
}

void GetPaperSizes(QList<QPoint> &Sizes, int PrinterIndex) {
  SelectPrinter(PrinterIndex);
  Sizes.clear();
  for (const TPaper &p : CurrentPapers())
    Sizes << p.Size;
}

void GetPaperInfos(TPaperInfos &Infos, int PrinterIndex) {
  TStringList names;
  QList<int> codes;
  QList<QPoint> sizes;
  GetPaperNames(&names, PrinterIndex, &codes);
  // -1 keeps the printer GetPaperNames just selected, so sizes and names come from the same
  // printer.
  GetPaperSizes(sizes, -1);
  if (names.Count() != sizes.size())
    throw Exception(QStringLiteral("DeviceCapabilities reports different number of papers and  paper names!"));
  Infos.clear();
  for (int i = 0; i < names.Count(); ++i)
    Infos.append({names.Strings(i), quint16(codes[i]), sizes[i]});
}

void GetPrinterPageInfo(TPageInfo &Info, int PrinterIndex) {
  SelectPrinter(PrinterIndex);
  QPrinter &p = Printer();
  const int res = p.resolution();
  const QPageLayout layout = p.pageLayout();
  // From the paper's millimetres: Qt's pixel rectangles go through whole points.
  QSizeF mm = layout.pageSize().size(QPageSize::Millimeter);
  // Width and height are swapped so they follow the current orientation.
  if (layout.orientation() == QPageLayout::Landscape) mm.transpose();
  const QRect paint = layout.paintRectPixels(res);
  // E.g. A4 portrait at 300 dpi: 210 * 300 / 25.4 = 2480.3 gives 2480, and 297 mm gives 3508.
  Info.width = int(std::lround(mm.width() * res / 25.4));
  Info.height = int(std::lround(mm.height() * res / 25.4));
  // The printable area's start comes from the layout's paint rectangle at the same resolution.
  Info.offsetX = paint.x();
  Info.offsetY = paint.y();
  Info.resX = res;
  Info.resY = res;
}

void SetPrinterPaperSize(short PaperCode) {
  // Maps a Windows paper code to a Qt page size; an unmapped code gives Custom and the paper
  // stays.
  const QPageSize::PageSizeId id = QPageSize::id(int(PaperCode));
  if (id != QPageSize::Custom) Printer().setPageSize(QPageSize(id));
}
