/*
 * Checks paper lists and page sizes for the default printer, skipping when a printer is installed,
 * since the papers then come from that device. With no printer, PrinterIndex is -1 and Printer()
 * writes PDF, so the standard sizes are known in advance.
 */
#include "tqPrinters.h"
#include "TestSupport.h"
#include <QPrinter>

namespace {

const TPaperInfo *FindPaper(const TPaperInfos &Infos, const QString &Name) {
  for (const TPaperInfo &p : Infos)
    if (p.papername == Name) return &p;
  return nullptr;
}

} // namespace

TEST(tqPrinters, StandardPapersInTenthsOfAMillimetre) {
  if (!PrinterNames().isEmpty()) GTEST_SKIP() << "a printer is installed; its papers are its own";
  EXPECT_EQ(PrinterIndex(), -1);
  EXPECT_EQ(Printer().outputFormat(), QPrinter::PdfFormat);
  TPaperInfos infos;
  GetPaperInfos(infos);
  const struct {
    const char *Name;
    int Code, Width, Height;
  } cases[] = {{"A3", 8, 2970, 4200}, {"A4", 9, 2100, 2970}, {"A5", 11, 1480, 2100}, {"Letter", 1, 2159, 2794}};
  for (const auto &k : cases) {
    const TPaperInfo *p = FindPaper(infos, k.Name);
    ASSERT_NE(p, nullptr) << k.Name;
    EXPECT_EQ(p->paperID, k.Code) << k.Name;
    EXPECT_EQ(p->papersize, QPoint(k.Width, k.Height)) << k.Name;
  }
  TStringList names;
  QList<int> codes;
  // Names, codes and sizes must match GetPaperInfos index for index.
  GetPaperNames(&names, -1, &codes);
  QList<QPoint> sizes;
  GetPaperSizes(sizes);
  ASSERT_EQ(names.Count(), infos.size());
  ASSERT_EQ(sizes.size(), infos.size());
  for (int i = 0; i < infos.size(); ++i) {
    EXPECT_EQ(names.Strings(i), infos[i].papername);
    EXPECT_EQ(codes[i], infos[i].paperID);
    EXPECT_EQ(sizes[i], infos[i].papersize);
  }
  // With no printer installed, index 0 names no printer, so the call throws.
  EXPECT_THROW(GetPaperInfos(infos, 0), Exception); // no printer 0
}

TEST(tqPrinters, PageInfoFollowsPaperAndOrientation) {
  if (!PrinterNames().isEmpty()) GTEST_SKIP() << "a printer is installed";
  QPrinter &p = Printer();
  const QPageLayout saved = p.pageLayout();
  const struct {
    short Code;
    double WidthInches, HeightInches;
    QPageLayout::Orientation Orientation;
  } cases[] = {{9, 210 / 25.4, 297 / 25.4, QPageLayout::Portrait},
               {1, 8.5, 11, QPageLayout::Portrait},
               {9, 297 / 25.4, 210 / 25.4, QPageLayout::Landscape}};
  for (const auto &k : cases) {
    p.setPageOrientation(k.Orientation);
    SetPrinterPaperSize(k.Code);
    TPageInfo info;
    GetPrinterPageInfo(info, -1);
    EXPECT_EQ(info.resX, p.resolution());
    EXPECT_EQ(info.resY, p.resolution());
    // The expected size is inches times resolution, and landscape swaps the two; at 300 dpi,
    // Letter is 8.5 x 300 = 2550 wide.
    EXPECT_NEAR(info.width, k.WidthInches * info.resX, 0.5) << k.Code;
    EXPECT_NEAR(info.height, k.HeightInches * info.resY, 0.5) << k.Code;
    EXPECT_GE(info.offsetX, 0);
    EXPECT_GE(info.offsetY, 0);
  }
  SetPrinterPaperSize(9);
  // Code 12345 matches no paper, so the A4 set just before stays.
  SetPrinterPaperSize(12345); // no such paper: left as it was
  EXPECT_EQ(p.pageLayout().pageSize().id(), QPageSize::A4);
  // Puts the saved layout back for later tests.
  p.setPageLayout(saved);
}
