/*
 * Mounts a tmpfs limited to Size bytes on a fresh temporary folder, and Mounted() stays false when
 * the folder is invalid or mount() fails. Fill() tops the disk up with one filler file, Free()
 * deletes that file, and the destructor unmounts before the folder itself is removed.
 */
#include "SmallDisk.h"
#include <QFile>
#include <algorithm>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

TSmallDisk::TSmallDisk(qint64 Size) {
  const QByteArray options = "size=" + QByteArray::number(Size);
  FMounted = FDir.isValid() &&
             ::mount("tmpfs", QFile::encodeName(FDir.path()).constData(), "tmpfs", 0, options.constData()) == 0;
}

TSmallDisk::~TSmallDisk() {
  // MNT_DETACH lets the unmount go through even if a file on the disk is still open; FDir is
  // destroyed only after this body, so the folder is empty again by then.
  if (FMounted) ::umount2(QFile::encodeName(FDir.path()).constData(), MNT_DETACH);
}

void TSmallDisk::Fill(qint64 Room) {
  struct statvfs s {};
  ASSERT_EQ(::statvfs(QFile::encodeName(FDir.path()).constData(), &s), 0);
  // f_bavail counts only the blocks open to unprivileged writers; it is clamped below so that a
  // disk already under Room gets no filler.
  const qint64 free = qint64(s.f_bavail) * qint64(s.f_frsize);
  QFile filler(File(QStringLiteral("filler")));
  ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Append));
  const qint64 n = std::max<qint64>(0, free - Room);
  ASSERT_EQ(filler.write(QByteArray(n, 'x')), n);
}

void TSmallDisk::Free() { QFile::remove(File(QStringLiteral("filler"))); }
