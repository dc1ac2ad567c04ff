#pragma once

#include <QtGlobal>

// Asks for huge pages behind the whole 2 MiB pages of a buffer not yet
// touched, which saves most of the page faults and TLB misses of filling it
// and of every later pass over it (a save copies all of it).
void adviseHugePages(char *bytes, qint64 size);

// A buffer of at least `size` bytes in whole 2 MiB pages, advised as huge
// pages, so that its first touch costs a few page faults rather than one per
// 4 KiB. Free it with std::free; null when memory is short.
char *allocateHugePages(qint64 size);
