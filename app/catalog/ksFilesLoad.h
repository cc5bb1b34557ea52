#pragma once
// How a native data file's rows are read: on every core, or one line at a time (to compare).

// How many threads parse a native file's rows: 0 (the default) one per core, 1 one at a time.
void SetFileLoadThreads(int Count);
// From which size (bytes) a native file's rows are read from the file in parts of PartBytes,
// never all at once; 0 for either restores the default.
void SetRowsLeftInFile(long long From, long long PartBytes);
