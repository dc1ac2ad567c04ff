#pragma once

#include <QtGlobal>

// Asks for huge pages behind the whole 2 MiB pages of a buffer not yet
// touched, which saves most of the page faults and TLB misses of filling it
// and of every later pass over it (a save copies all of it).
void adviseHugePages(char *bytes, qint64 size);
