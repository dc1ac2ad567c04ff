/*
 * Keeps the process-wide tables shared by all threads under one mutex: instance ids to instances,
 * conversation handles to their instance id, and data handles to their bytes. String, conversation
 * and data handles all come from one counter, so no two of them coincide. A data handle is bound
 * to the thread that created it, and dataHere hides it from any other thread. An instance pointer
 * is handed out only to the instance's owner thread.
 */
#include "dderegistry.h"

#include "ddeinstance.h"

#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <atomic>
#include <map>

namespace DdeRegistry {
namespace {

struct DataEntry
{
    DWORD instance;
    QThread *owner;
    Data data;
    // Set by accessData and cleared by unaccessData; calling unaccessData without a prior access
    // fails.
    bool accessed = false;
};

struct Tables
{
    QMutex mutex;
    std::map<DWORD, DdeInstance *> instances;
    std::map<quintptr, DWORD> conversations;
    std::map<quintptr, DataEntry> data;
};

Tables &tables()
{
    static Tables all;
    return all;
}

quintptr handleValue(const void *handle)
{
    return reinterpret_cast<quintptr>(handle);
}

DataEntry *dataHere(Tables &all, HDDEDATA handle)
{
    const auto found = all.data.find(handleValue(handle));
    if (found == all.data.end() || found->second.owner != QThread::currentThread())
        return nullptr;
    return &found->second;
}

} // namespace

quintptr newHandle()
{
    // Starts at 0x10000, so no handle is null and none collides with small values.
    static std::atomic<quintptr> next{0x10000};
    return next++;
}

DWORD newInstanceId()
{
    static std::atomic<DWORD> next{1};
    DWORD id = next++;
    // 0 is skipped when the counter wraps, so no instance gets id 0.
    while (id == 0)
        id = next++;
    return id;
}

void addInstance(DWORD id, DdeInstance *instance)
{
    Tables &all = tables();
    QMutexLocker locker(&all.mutex);
    // Adding an id a second time replaces the earlier instance.
    all.instances[id] = instance;
}

void removeInstance(DWORD id)
{
    Tables &all = tables();
    QMutexLocker locker(&all.mutex);
    all.instances.erase(id);
}

DdeInstance *instanceHere(DWORD id, UINT *error)
{
    Tables &all = tables();
    QMutexLocker locker(&all.mutex);
    const auto found = all.instances.find(id);
    if (found == all.instances.end()) {
        *error = DMLERR_DLL_NOT_INITIALIZED;
        return nullptr;
    }
    // Only the owner thread may delete an instance, so the pointer stays good for it.
    if (found->second->thread() != QThread::currentThread()) {
        *error = DMLERR_DLL_USAGE;
        return nullptr;
    }
    return found->second;
}

void addConversation(HCONV conversation, DWORD instance)
{
    Tables &all = tables();
    QMutexLocker locker(&all.mutex);
    all.conversations[handleValue(conversation)] = instance;
}

void removeConversation(HCONV conversation)
{
    Tables &all = tables();
    QMutexLocker locker(&all.mutex);
    all.conversations.erase(handleValue(conversation));
}

DdeInstance *conversationInstanceHere(HCONV conversation)
{
    DWORD instance = 0;
    {
        Tables &all = tables();
        QMutexLocker locker(&all.mutex);
        const auto found = all.conversations.find(handleValue(conversation));
        if (found == all.conversations.end())
            return nullptr;
        // The lock is released before calling instanceHere, which locks the same non-recursive
        // QMutex; holding it here would deadlock.
        instance = found->second;
    }
    UINT error = DMLERR_NO_ERROR;
    // The error code is discarded; callers see only null.
    return instanceHere(instance, &error);
}

HDDEDATA addData(DWORD instance, const Data &data)
{
    const quintptr handle = newHandle();
    Tables &all = tables();
    QMutexLocker locker(&all.mutex);
    // The creating thread is recorded, and only that thread can later access, unaccess or free the
    // handle.
    all.data.emplace(handle, DataEntry{instance, QThread::currentThread(), data});
    return reinterpret_cast<HDDEDATA>(handle);
}

LPBYTE accessData(HDDEDATA handle, DWORD *size)
{
    Tables &all = tables();
    QMutexLocker locker(&all.mutex);
    DataEntry *entry = dataHere(all, handle);
    if (!entry)
        return nullptr;
    entry->accessed = true;
    if (size)
        *size = DWORD(entry->data.bytes.size());
    // data() detaches a shared array once; the bytes then stay put until freed.
    return reinterpret_cast<LPBYTE>(entry->data.bytes.data());
}

bool unaccessData(HDDEDATA handle)
{
    Tables &all = tables();
    QMutexLocker locker(&all.mutex);
    DataEntry *entry = dataHere(all, handle);
    if (!entry || !entry->accessed)
        return false;
    entry->accessed = false;
    return true;
}

bool freeData(HDDEDATA handle)
{
    Data ignored;
    return takeData(handle, &ignored);
}

bool takeData(HDDEDATA handle, Data *data)
{
    Tables &all = tables();
    QMutexLocker locker(&all.mutex);
    // dataHere checks the thread; the second find fetches the iterator that erase needs.
    if (!dataHere(all, handle))
        return false;
    const auto found = all.data.find(handleValue(handle));
    *data = found->second.data;
    all.data.erase(found);
    return true;
}

void freeInstanceData(DWORD instance)
{
    Tables &all = tables();
    QMutexLocker locker(&all.mutex);
    // erase returns the next iterator, so entries can be removed while walking the map.
    for (auto entry = all.data.begin(); entry != all.data.end();) {
        if (entry->second.instance == instance)
            entry = all.data.erase(entry);
        else
            ++entry;
    }
}

} // namespace DdeRegistry
