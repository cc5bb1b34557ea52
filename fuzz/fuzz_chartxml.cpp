// Arbitrary bytes as a chart file: loading (which may refuse it with a message), drawing the
// chart, and saving and loading it again must never crash or hang.
#include "Chart.h"
#include "fuzz_support.h"
#include "tqCharts.h"
#include <QApplication>
#include <QImage>
#include <QTemporaryDir>

// Qt's font and glyph caches live as long as the process and are not freed at exit; what the
// chart code allocates itself is still checked.
extern "C" const char *__lsan_default_suppressions() {
  return "leak:libQt6Gui\nleak:libfontconfig\nleak:libfreetype\nleak:libharfbuzz\n";
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  FilesInMemory();
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(*argc, *argv);
  SetDialogs(std::make_unique<TSilentDialogs>());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static QTemporaryDir dir;
  const QString name = dir.filePath(QStringLiteral("input.ksc"));
  const QByteArray bytes = InputBytes(data, size);
  if (!WriteInput(name, bytes)) return 0;
  TChart chart;
  try {
    if (!LoadChartFromXML(&chart, name)) return 0;
  } catch (const Exception &) {
    return 0; // refused with a message
  }
  QImage image(160, 120, QImage::Format_ARGB32);
  chart.DrawTo(&image, image.rect());
  TXMLDocumentPtr doc = CreateXMLDocument(QStringLiteral("Workspace"), QStringLiteral("UTF-8"));
  const TXMLNode node = InsertChildElement(doc->DocumentElement(), QStringLiteral("Chart"));
  try {
    SaveChartToXML(&chart, node);
    TChart again;
    LoadChartFromNode(&again, node);
    chart.LoadFromText(TChart::XMLToText(node.PugiNode()));
  } catch (const Exception &) {
    // a chart that does not reload is reported, not a crash
  }
  return 0;
}
