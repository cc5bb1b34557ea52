// Raw downloads: until their readers are in, no raw kind is known.
#include "ksFiles.h"

int TksFile::LoadRawFile(const QString &, bool, const TProgressEvent &) { return -1; }
