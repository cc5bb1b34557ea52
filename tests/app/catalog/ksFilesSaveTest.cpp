// Saving and exporting put a complete file in place of the old one: odd targets, links, modes,
// leftovers of killed saves, a full disk and a second writer.
#include "DateUtils.h"
#include "TestSupport.h"
#include "ksFiles.h"
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

namespace {
struct TSaveFormatScope {
  TFormatSettings Saved;
  TSaveFormatScope() {
    SaveFormatSettings(Saved);
    FormatSettings() = FormatSettingsGB();
    SetLocale(QString());
  }
  ~TSaveFormatScope() { RestoreFormatSettings(Saved); }
};

std::unique_ptr<TksFile> Profile(const QString &FileName, int Rows = 3) {
  auto file = std::make_unique<TksFile>(nullptr, FileName);
  file->AddColumn("Depth", ntFloat, "m");
  file->AddColumn("Sound Velocity", ntFloat, "m/s");
  for (int r = 0; r < Rows; ++r) {
    file->SetValue(0, r, r * 0.01);
    file->SetValue(1, r, 1500 + r * 0.001);
  }
  return file;
}

TksExportOptions Unbinned() {
  TksExportOptions o;
  o.Cast.Interval = 0;
  o.Cast.Direction = ksCastDown;
  return o;
}

int Mode(const QString &Name) {
  struct stat st {};
  return ::stat(QFile::encodeName(Name).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// A native save and an export, each with a backup of the file they replace.
using TWrite = std::function<void(TksFile &, const QString &)>;
const struct {
  const char *Name;
  TWrite Write;
} Writers[] = {
    {"save", [](TksFile &f, const QString &n) { f.SaveToFile(n, true); }},
    {"export", [](TksFile &f, const QString &n) { f.Export(n, ksExportSonardyneSPI, Unbinned(), nullptr); }},
};

QString Target(const TTempDir &Dir, const char *Writer) {
  return Dir.File(QString::fromLatin1(Writer) == "save" ? "cast.ksd" : "cast.ssp");
}
} // namespace

// (An export into a folder writes into it.)
TEST(SaveFile, AFolderOfTheTargetsNameIsRefusedAndLeftAlone) {
  TSaveFormatScope format;
  for (const auto &w : {Writers[0]}) {
    SCOPED_TRACE(w.Name);
    TTempDir dir;
    const QString target = Target(dir, w.Name);
    ASSERT_TRUE(QDir().mkpath(target + "/keep"));
    auto file = Profile(dir.File("source.ksd"));
    EXPECT_THROW(w.Write(*file, target), Exception);
    EXPECT_TRUE(QFileInfo(target + "/keep").isDir());
    EXPECT_FALSE(QFileInfo::exists(dir.File("Backup of " + QFileInfo(target).fileName())));
  }
}

TEST(SaveFile, ALinkIsFollowedAndStaysALink) {
  TSaveFormatScope format;
  for (const auto &w : Writers) {
    SCOPED_TRACE(w.Name);
    TTempDir dir;
    ASSERT_TRUE(QDir(dir.Path()).mkdir("real"));
    const QString target = Target(dir, w.Name), name = QFileInfo(target).fileName();
    const QString real = dir.File("real/" + name);
    WriteAll(real, "old\r\n");
    ASSERT_TRUE(QFile::link(real, target));
    auto file = Profile(dir.File("source.ksd"));
    w.Write(*file, target);
    EXPECT_TRUE(QFileInfo(target).isSymLink());
    EXPECT_TRUE(ReadAll(real).contains("1500.001")) << ReadAll(real).toStdString();
    EXPECT_EQ(ReadAll(dir.File("real/Backup of " + name)), "old\r\n");
  }
}

TEST(SaveFile, NewFilesFollowTheUmaskAndReplacedOnesKeepTheirMode) {
  TSaveFormatScope format;
  const mode_t old = ::umask(022);
  for (const auto &w : Writers) {
    SCOPED_TRACE(w.Name);
    TTempDir dir;
    const QString target = Target(dir, w.Name);
    auto file = Profile(dir.File("source.ksd"));
    w.Write(*file, target);
    EXPECT_EQ(Mode(target), 0644);
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0664), 0);
    w.Write(*file, target);
    EXPECT_EQ(Mode(target), 0664);
  }
  ::umask(old);
}

// The target name always holds a whole file: the old one until the new one replaces it.
TEST(SaveFile, TheTargetNeverGoesMissing) {
  TSaveFormatScope format;
  for (const auto &w : Writers) {
    SCOPED_TRACE(w.Name);
    TTempDir dir;
    const QString target = Target(dir, w.Name);
    auto file = Profile(dir.File("source.ksd"), 2);
    w.Write(*file, target);
    const QByteArray path = QFile::encodeName(target);
    std::atomic<bool> done{false};
    std::atomic<int> missing{0};
    std::thread watcher([&] {
      struct stat st {};
      while (!done)
        if (::stat(path.constData(), &st) != 0) ++missing;
    });
    for (int i = 0; i < 300; ++i)
      w.Write(*file, target);
    done = true;
    watcher.join();
    EXPECT_EQ(missing, 0);
  }
}

TEST(SaveFile, PartsLeftByAKilledSaveAreRemovedOnTheNextSave) {
  TSaveFormatScope format;
  for (const auto &w : Writers) {
    SCOPED_TRACE(w.Name);
    TTempDir dir;
    const QString target = Target(dir, w.Name), name = QFileInfo(target).fileName();
    // A part still being written (here by a replacer that is alive) stays.
    TFileReplacer busy(target);
    // The user's own files named like the target: no "saving-" mark, so never ours to remove.
    const QStringList users{name + ".backup.part", name + ".a1B2c3.part", name + ".zzzzzz.part.old",
                            name + ".notours.part", "other.ksd.a1B2c3.part"};
    for (const QString &n : users)
      WriteAll(dir.File(n), "the user's");
    WriteAll(dir.File(name + ".saving-Zz9Zz9.part"), QByteArray(1000, 'x')); // this target's, killed
    // Parts of other targets carry the mark of our saves: removed once they have rested a minute
    // and nobody holds them. An unmarked one may be a partial download, and a marked one may
    // have just been made: both stay.
    TFileReplacer otherBusy(dir.File("busy.ksd"));
    auto rested = [&](const QString &n) {
      if (!QFile::exists(dir.File(n))) WriteAll(dir.File(n), "left by a save");
      QFile f(dir.File(n));
      ASSERT_TRUE(f.open(QIODevice::ReadWrite));
      ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-120), QFileDevice::FileModificationTime));
    };
    for (const QString &n : QStringList{"killed.ksd.saving-a1B2c3.part", "killed.ksd.saving-a1B2c3.part.old",
                                         "CAST.000001.part", QFileInfo(otherBusy.PartName()).fileName()})
      rested(n);
    WriteAll(dir.File("fresh.ksd.saving-b2C3d4.part"), "just made");
    auto file = Profile(dir.File("source.ksd"));
    w.Write(*file, target);
    QStringList left = QDir(dir.Path()).entryList(QDir::Files);
    left.sort();
    QStringList expected =
        users + QStringList{QFileInfo(busy.PartName()).fileName(), name, QFileInfo(otherBusy.PartName()).fileName(),
                            "fresh.ksd.saving-b2C3d4.part", "CAST.000001.part"};
    expected.sort();
    EXPECT_EQ(left, expected);
  }
}

TEST(SaveFile, AMissingFolderIsNamed) {
  TSaveFormatScope format;
  TTempDir dir;
  auto file = Profile(dir.File("source.ksd"));
  const QString folder = dir.File("no folder");
  try {
    file->SaveToFile(folder + "/x.ksd", true);
    FAIL() << "saved";
  } catch (const Exception &e) {
    EXPECT_TRUE(e.Message().contains(folder)) << e.Message().toStdString();
  }
}

// A full disk (here a file-size limit): the old file stays whole under its name, nothing partial
// is left, and the message names the file and the system's reason.
TEST(SaveFile, AFullDiskLeavesTheOldFileAndSaysWhy) {
  TSaveFormatScope format;
  for (const auto &w : Writers) {
    SCOPED_TRACE(w.Name);
    TTempDir dir;
    const QString target = Target(dir, w.Name);
    auto file = Profile(dir.File("source.ksd"), 3);
    w.Write(*file, target);
    const QByteArray before = ReadAll(target);
    auto big = Profile(dir.File("source.ksd"), 3000);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limit = saved;
    limit.rlim_cur = 8192;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    QString message;
    try {
      w.Write(*big, target);
    } catch (const Exception &e) {
      message = e.Message();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(message.contains("\"" + target + "\"") && (message.contains("large") || message.contains("space")))
        << message.toStdString();
    EXPECT_EQ(ReadAll(target), before);
    QStringList left = QDir(dir.Path()).entryList(QDir::Files);
    EXPECT_EQ(left.filter(".part").size(), 0) << left.join(", ").toStdString();
  }
}

// Saving a raw download writes a native file beside it; the raw bytes are never replaced.
TEST(SaveFile, ARawDownloadIsNeverOverwritten) {
  TSaveFormatScope format;
  for (const char *raw : {"cast.bin", "cast.hdr", "RAW.003"}) {
    SCOPED_TRACE(raw);
    TTempDir dir;
    const QByteArray bytes("\x01\x02\x00\xFFraw", 7);
    WriteAll(dir.File(raw), bytes);
    auto file = Profile(dir.File(raw));
    EXPECT_TRUE(file->Save());
    EXPECT_TRUE(file->Save());
    EXPECT_EQ(ReadAll(dir.File(raw)), bytes);
    const QString native = dir.File(QFileInfo(raw).completeBaseName() + ".ksd");
    EXPECT_EQ(file->FileName(), native);
    TksFile back;
    EXPECT_GT(back.LoadFromFile(native), 0);
    EXPECT_EQ(back.DataCount(), 3);
    EXPECT_FALSE(QFileInfo::exists(dir.File(QString("Backup of ") + raw)));
  }
}
