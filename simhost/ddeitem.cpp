/*
 * Keeps the DDE string handle for one linked item's name. handle() creates it on first use through
 * the owning server's DDE instance and caches it, and the destructor frees it. A failure only logs
 * a warning.
 */
#include "ddeitem.h"

#include "ddeserver.h"

DdeItem::DdeItem(int type, int element, int factor, DDEServer *owner, const QString &name)
    : typeIx(type), index(element), sign(factor), server(owner), itemName(name)
{
}

DdeItem::~DdeItem()
{
    if (itemHandle && !DdeFreeStringHandle(server->instanceId(), itemHandle))
        server->logMessage(SimServer::LogWarning, "DdeFreeStringHandleA failed with error %x",
                           DdeGetLastError(server->instanceId()));
}

HSZ DdeItem::handle()
{
    // A failed creation leaves the handle null, so a later call tries again.
    if (itemHandle)
        return itemHandle;
    itemHandle = DdeCreateStringHandleA(server->instanceId(), itemName.toLocal8Bit().constData(), CP_WINANSI);
    if (!itemHandle)
        server->logMessage(SimServer::LogWarning, "DdeCreateStringHandleA failed with error %x",
                           DdeGetLastError(server->instanceId()));
    return itemHandle;
}
