#pragma once
// Profiles a simulated profiler logs into its memory, in the CORVA raw layout its downloads
// have: a text line, a little-endian header block ended by 3, then 16-byte records (ticks,
// sound velocity, pressure, temperature). All values are invented.
#include <QByteArray>

// Cast Number (from 1) of Records records, started Number minutes after 10:00 on 14/03/2026.
QByteArray SimCorvaCast(int Number, int Records);
