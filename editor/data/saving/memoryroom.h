#pragma once

#include <QtGlobal>

// Save machinery: the memory this process may still take, in bytes, before
// the kernel has to take it from someone: the least of what the machine has
// available and what each memory limit of the process's control groups leaves
// (cgroup v2's memory.max and memory.high, and v1's limit where its memory
// controller is mounted), on every level up to the top. The file cache that a
// group holds counts as free there, since the kernel drops it first. 0 where
// the machine's figure cannot be read.
qint64 memoryRoom();
