#pragma once

#include "dde.h"

#include <QByteArray>

class DdeInstance;
class QThread;

// Process-wide tables that calls without an instance identifier need: the
// instances, which instance a conversation belongs to, and the data handles.
// The table lock is held only inside these functions, never across a callback.
namespace DdeRegistry {

// Handle values are never reused and start well above TRUE and DDE_FACK.
quintptr newHandle();
DWORD newInstanceId();

void addInstance(DWORD id, DdeInstance *instance);
void removeInstance(DWORD id);
// The instance if it exists and belongs to the calling thread; else none and
// the reason in *error.
DdeInstance *instanceHere(DWORD id, UINT *error);

void addConversation(HCONV conversation, DWORD instance);
void removeConversation(HCONV conversation);
DdeInstance *conversationInstanceHere(HCONV conversation);

struct Data
{
    QByteArray bytes;
    UINT format = 0;
};

HDDEDATA addData(DWORD instance, const Data &data);
// The bytes stay where they are until the handle is freed.
LPBYTE accessData(HDDEDATA handle, DWORD *size);
bool unaccessData(HDDEDATA handle);
bool freeData(HDDEDATA handle);
// Takes a handle's contents and frees it; false for an unknown handle or one
// of another thread.
bool takeData(HDDEDATA handle, Data *data);
void freeInstanceData(DWORD instance);

} // namespace DdeRegistry
