#pragma once

#include <QString>

// True when the System V block behind the native key of a QSharedMemory was
// made by this user, belongs to this user and no one else may open it.
bool isPrivateSharedBlock(const QString &nativeKey);
