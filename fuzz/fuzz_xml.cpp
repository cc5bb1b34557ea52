// Arbitrary bytes as an XML file and as XML text: loading, path reads, merging and
// re-indenting must never crash, whatever the input.
#include "fuzz_support.h"
#include "tqXML.h"
#include <QDir>
#include <QCoreApplication>
#include <QFile>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool memory = (FilesInMemory(), true);
  (void)memory;
  static const QString file = QDir::temp().filePath(QStringLiteral("fuzz_xml_%1.xml").arg(QCoreApplication::applicationPid()));
  const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
  {
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
    f.write(bytes);
  }
  try {
    TXMLReader r;
    if (r.LoadFromFile(file)) {
      const TXMLNode root = r.Root();
      r.ReadString(root, QStringLiteral("Name"), {});
      r.ReadInteger(root, QStringLiteral("Values/Value"), 0);
      r.ReadFloat(root, QStringLiteral("./Units"), 0);
      r.ReadBoolean(root, QStringLiteral("Enabled"), false);
      for (const auto &n : r.GetNodes(root, QStringLiteral("*")))
        ReadNodeAttribute(n, QStringLiteral("Name"), {});
      CreateMergedDocument({root, root}, QStringLiteral("Name"), QStringLiteral("Merged"));
      IndentXMLText(r.XML());
    }
    TXMLReader m;
    m.SetXML(QStringLiteral("<Catalog><Item Name='a'/></Catalog>"));
    m.MergeFromFile(file, {}, {});
    m.MergeFromFile(file, QStringLiteral("./Item"), QStringLiteral("Name"));
    TXMLReader t;
    t.SetXML(QString::fromUtf8(bytes));
    t.ReadString(t.Root(), QStringLiteral("A/B"), {});
  } catch (const EXMLError &) {
    // invalid names or queries taken from the input are reported, not crashes
  }
  return 0;
}
