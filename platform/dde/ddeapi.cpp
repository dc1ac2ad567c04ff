/*
 * Implements the C-style DDE entry points on top of DdeInstance and DdeRegistry. Calls that take
 * an instance id look it up for the calling thread through onInstance and check their arguments,
 * recording DMLERR_INVALIDPARAMETER on the instance when they refuse. Conversation calls find
 * their instance from the conversation handle instead. Data-handle access, unaccess and freeing go
 * straight to the registry without an instance lookup. A failed call returns null, zero or FALSE,
 * and DdeGetLastError reports the reason.
 */
#include "dde.h"
#include "ddeinstance.h"
#include "dderegistry.h"

#include <QAbstractEventDispatcher>

#include <cstring>

namespace {

// Any other bit in afCmd, for example 0x8, makes DdeInitializeA fail with DMLERR_INVALIDPARAMETER.
constexpr DWORD KnownInitializeFlags =
    CBF_SKIP_CONNECT_CONFIRMS | CBF_SKIP_REGISTRATIONS | CBF_SKIP_UNREGISTRATIONS | MF_ERRORS;

// DdeNameService answers through a data handle, so the boolean travels as the pointer value 1 or
// 0.
HDDEDATA flag(bool value)
{
    return reinterpret_cast<HDDEDATA>(quintptr(value ? TRUE : FALSE));
}

// Sets the instance's last error when the call fails; `Work` returns success.
template <class Work>
bool onInstance(DWORD idInst, Work &&work)
{
    // The work runs only when an instance is found for idInst; otherwise the call just reports
    // false.
    UINT error = DMLERR_NO_ERROR;
    DdeInstance *instance = DdeRegistry::instanceHere(idInst, &error);
    return instance && work(instance);
}

} // namespace

UINT DdeInitializeA(DWORD *pidInst, PFNCALLBACK pfnCallback, DWORD afCmd, DWORD ulRes)
{
    // *pidInst must be 0 on entry, and the reserved argument must be 0.
    if (!pidInst || *pidInst != 0 || !pfnCallback || (afCmd & ~KnownInitializeFlags) || ulRes != 0)
        return DMLERR_INVALIDPARAMETER;
    // Callbacks come from this thread's event loop.
    if (!QAbstractEventDispatcher::instance())
        return DMLERR_DLL_USAGE;
    const DWORD id = DdeRegistry::newInstanceId();
    DdeRegistry::addInstance(id, new DdeInstance(id, pfnCallback, afCmd));
    *pidInst = id;
    return DMLERR_NO_ERROR;
}

BOOL DdeUninitialize(DWORD idInst)
{
    return onInstance(idInst, [idInst](DdeInstance *instance) {
        DdeRegistry::removeInstance(idInst);
        instance->uninitialize();
        return true;
    });
}

UINT DdeGetLastError(DWORD idInst)
{
    UINT error = DMLERR_NO_ERROR;
    DdeInstance *instance = DdeRegistry::instanceHere(idInst, &error);
    // When no instance is found, the lookup's own error is returned instead.
    return instance ? instance->takeLastError() : error;
}

HSZ DdeCreateStringHandleA(DWORD idInst, const char *psz, int iCodePage)
{
    HSZ handle = nullptr;
    onInstance(idInst, [&](DdeInstance *instance) {
        // Only CP_WINANSI is accepted, and a text longer than 255 bytes is refused; 255 bytes is
        // the longest allowed.
        if (!psz || iCodePage != CP_WINANSI || std::strlen(psz) > DDE_MAX_STRING) {
            instance->setLastError(DMLERR_INVALIDPARAMETER);
            return false;
        }
        handle = instance->createString(QByteArray(psz));
        return true;
    });
    return handle;
}

BOOL DdeFreeStringHandle(DWORD idInst, HSZ hsz)
{
    return onInstance(idInst, [hsz](DdeInstance *instance) {
        if (instance->freeString(hsz))
            return true;
        instance->setLastError(DMLERR_INVALIDPARAMETER);
        return false;
    });
}

DWORD DdeQueryStringA(DWORD idInst, HSZ hsz, char *psz, DWORD cchMax, int iCodePage)
{
    DWORD length = 0;
    onInstance(idInst, [&](DdeInstance *instance) {
        QByteArray text;
        if (iCodePage != CP_WINANSI || !instance->stringText(hsz, &text)) {
            instance->setLastError(DMLERR_INVALIDPARAMETER);
            return false;
        }
        length = DWORD(text.size());
        // Without a buffer, or with cchMax 0, only the full length is returned. Otherwise the text
        // is cut to cchMax - 1 bytes and terminated: "prices" with cchMax 4 copies "pri" and
        // returns 3.
        if (psz && cchMax > 0) {
            length = qMin(length, cchMax - 1);
            std::memcpy(psz, text.constData(), length);
            psz[length] = '\0';
        }
        return true;
    });
    return length;
}

// The second string handle is ignored; only hsz1 is registered or unregistered.
HDDEDATA DdeNameService(DWORD idInst, HSZ hsz1, HSZ, UINT afCmd)
{
    return flag(onInstance(idInst, [&](DdeInstance *instance) {
        if (afCmd == DNS_REGISTER)
            return instance->registerService(hsz1);
        if (afCmd == DNS_UNREGISTER)
            return instance->unregisterService(hsz1);
        instance->setLastError(DMLERR_INVALIDPARAMETER);
        return false;
    }));
}

BOOL DdePostAdvise(DWORD idInst, HSZ hszTopic, HSZ hszItem)
{
    return onInstance(idInst, [&](DdeInstance *instance) { return instance->postAdvise(hszTopic, hszItem); });
}

HDDEDATA DdeCreateDataHandle(DWORD idInst, const BYTE *pSrc, DWORD cb, DWORD cbOff, HSZ hszItem, UINT wFmt,
                             UINT afCmd)
{
    HDDEDATA handle = nullptr;
    onInstance(idInst, [&](DdeInstance *instance) {
        DdeRegistry::Data data;
        QByteArray item;
        // cb is checked against the limit before it is subtracted, so DDE_MAX_DATA - cb cannot
        // wrap; cb 65536 with cbOff 1 is refused. The item handle is only checked, not stored.
        if (afCmd != 0 || (cb > 0 && !pSrc) || cb > DDE_MAX_DATA || cbOff > DDE_MAX_DATA - cb
            || (hszItem && !instance->stringText(hszItem, &item))) {
            instance->setLastError(DMLERR_INVALIDPARAMETER);
            return false;
        }
        // The data starts with cbOff zero bytes, followed by the cb source bytes.
        data.bytes = QByteArray(int(cbOff), '\0');
        if (cb > 0)
            data.bytes.append(reinterpret_cast<const char *>(pSrc), int(cb));
        data.format = wFmt;
        handle = DdeRegistry::addData(instance->id(), data);
        return true;
    });
    return handle;
}

LPBYTE DdeAccessData(HDDEDATA hData, DWORD *pcbDataSize)
{
    return DdeRegistry::accessData(hData, pcbDataSize);
}

BOOL DdeUnaccessData(HDDEDATA hData)
{
    return DdeRegistry::unaccessData(hData);
}

BOOL DdeFreeDataHandle(HDDEDATA hData)
{
    return DdeRegistry::freeData(hData);
}

HCONV DdeConnect(DWORD idInst, HSZ hszService, HSZ hszTopic, PCONVCONTEXT pCC)
{
    HCONV conversation = nullptr;
    onInstance(idInst, [&](DdeInstance *instance) {
        // Conversation contexts are not supported, so any non-null pCC is refused.
        if (pCC) {
            instance->setLastError(DMLERR_INVALIDPARAMETER);
            return false;
        }
        conversation = instance->connect(hszService, hszTopic);
        return conversation != nullptr;
    });
    return conversation;
}

BOOL DdeDisconnect(HCONV hConv)
{
    DdeInstance *instance = DdeRegistry::conversationInstanceHere(hConv);
    // A handle with no instance found gives FALSE, and no last error is set.
    return instance && instance->disconnect(hConv);
}

HDDEDATA DdeClientTransaction(const BYTE *pData, DWORD cbData, HCONV hConv, HSZ hszItem, UINT wFmt, UINT wType,
                              DWORD dwTimeout, DWORD *pdwResult)
{
    // Cleared first, so *pdwResult reads 0 after every failure, including an unknown conversation.
    if (pdwResult)
        *pdwResult = 0;
    DdeInstance *instance = DdeRegistry::conversationInstanceHere(hConv);
    if (!instance)
        return nullptr;
    if ((cbData > 0 && !pData) || cbData > DDE_MAX_DATA) {
        instance->setLastError(DMLERR_INVALIDPARAMETER);
        return nullptr;
    }
    const QByteArray data = cbData > 0 ? QByteArray(reinterpret_cast<const char *>(pData), int(cbData)) : QByteArray();
    return instance->transact(data, hConv, hszItem, wFmt, wType, dwTimeout, pdwResult);
}
