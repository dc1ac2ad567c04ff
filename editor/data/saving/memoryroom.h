#pragma once

#include <QString>
#include <QtGlobal>

// Save machinery: the memory this process may still take, in bytes, before
// the kernel has to take it from someone: the least of what the machine has
// available and what each memory limit of the process's control groups leaves
// (cgroup v2's memory.max and memory.high, and v1's limit where its memory
// controller is mounted), on every level up to the top. The file cache that a
// group holds counts as free there, since the kernel drops it first. 0 where
// the machine's figure cannot be read.
qint64 memoryRoom();

// The control group hierarchies that can limit memory: cgroup v2, and v1's
// memory controller.
enum class GroupVersion { V2, V1Memory };

// Where a hierarchy is mounted, and the folder of this process's group in it;
// both empty where it is not mounted.
struct GroupFolders
{
    QString top;
    QString own;
};
GroupFolders groupFolders(GroupVersion version);
