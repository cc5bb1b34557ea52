#pragma once
// How a native data file's rows are read: on every core, or one line at a time (to compare).

// How many threads parse a native file's rows: 0 (the default) one per core, 1 one at a time.
void SetFileLoadThreads(int Count);
