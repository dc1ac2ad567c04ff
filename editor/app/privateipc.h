#pragma once

#include <QString>

// Where the hand-over socket lives: $XDG_RUNTIME_DIR when it is private to
// this user, else "vrxeditor-<uid>" in the temporary folder, made with mode
// 0700. Empty when no private folder can be had.
QString privateRuntimeFolder();

// True when the System V block behind the native key of a QSharedMemory was
// made by this user, belongs to this user and no one else may open it.
bool isPrivateSharedBlock(const QString &nativeKey);
