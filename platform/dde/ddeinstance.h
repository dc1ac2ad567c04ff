#pragma once

#include "dde.h"
#include "ddechannel.h"
#include "ddeservicesocket.h"

#include <QByteArray>
#include <QHash>
#include <QSocketNotifier>

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

class QThread;

// One initialised instance: its string handles, the services it has registered
// and its conversations, as server and as client. All of it lives on the
// thread that created it. Callbacks run only from that thread's event loop and
// from DdePostAdvise (XTYP_ADVREQ), never from inside other calls, and no lock
// is held while they run.
class DdeInstance
{
public:
    DdeInstance(DWORD id, PFNCALLBACK callback, DWORD flags);
    ~DdeInstance();
    DdeInstance(const DdeInstance &) = delete;
    DdeInstance &operator=(const DdeInstance &) = delete;

    DWORD id() const { return instanceId; }
    QThread *thread() const { return owner; }
    UINT takeLastError();
    void setLastError(UINT error) { lastError = error; }

    HSZ createString(const QByteArray &text);
    bool freeString(HSZ handle);
    bool stringText(HSZ handle, QByteArray *text) const;

    bool registerService(HSZ service);
    bool unregisterService(HSZ service);
    bool postAdvise(HSZ topic, HSZ item);

    HCONV connect(HSZ service, HSZ topic);
    bool disconnect(HCONV conversation);
    HDDEDATA transact(const QByteArray &data, HCONV conversation, HSZ item, UINT format, UINT type,
                      DWORD timeout, DWORD *result);

    // Closes everything without callbacks. The instance deletes itself, at
    // once or, inside a callback, when that callback has returned.
    void uninitialize();

private:
    struct Service
    {
        DdeListener listener;
        std::unique_ptr<QSocketNotifier> acceptor;
    };

    struct Link
    {
        QByteArray item;
        UINT format;
        bool operator<(const Link &other) const
        {
            return std::tie(item, format) < std::tie(other.item, other.format);
        }
    };

    struct Conversation
    {
        HCONV handle = nullptr;
        bool server = false;
        bool established = false;
        QByteArray service; // server side: the service whose socket it came through
        QByteArray topic;
        std::unique_ptr<DdeChannel> channel;
        std::unique_ptr<QSocketNotifier> reader;
        std::unique_ptr<QSocketNotifier> writer;
        std::set<Link> links;              // server side: advise loops of the client
        std::deque<DdeFrame> deferred;     // client side: advise data read while waiting for an answer
        std::uint32_t nextSerial = 1;
    };

    // Counts nested dispatches; the outermost one's end deletes what was
    // closed meanwhile, and the instance itself once it is uninitialized.
    class DispatchScope
    {
    public:
        explicit DispatchScope(DdeInstance *instance);
        ~DispatchScope();
        DispatchScope(const DispatchScope &) = delete;
        DispatchScope &operator=(const DispatchScope &) = delete;

    private:
        DdeInstance *instance;
    };

    HDDEDATA callBack(UINT type, UINT format, HCONV conversation, const QByteArray *string1,
                      const QByteArray *string2, HDDEDATA data, ULONG_PTR data1, ULONG_PTR data2);
    void reportError(UINT error);

    Conversation *find(HCONV handle) const;
    Conversation *addConversation(int fd, bool server);
    void watch(Conversation *conversation);
    void onAcceptable(const QByteArray &service);
    void onReadable(HCONV handle);
    void onWritable(HCONV handle);
    void processFrames(HCONV handle);
    void send(Conversation *conversation, const DdeFrame &frame);
    void scheduleClose(Conversation *conversation);
    void closeConversation(HCONV handle, bool notify);
    void protocolError(HCONV handle);

    void serveFrame(Conversation *conversation, const DdeFrame &frame);
    void serveConnect(Conversation *conversation, const DdeFrame &frame);
    void serveRequest(Conversation *conversation, const DdeFrame &frame);
    void serveTransfer(Conversation *conversation, const DdeFrame &frame);
    void serveAdviseStart(Conversation *conversation, const DdeFrame &frame);
    void serveAdviseStop(Conversation *conversation, const DdeFrame &frame);
    void receiveAdviseData(Conversation *conversation, const DdeFrame &frame);
    void reply(HCONV handle, std::uint32_t serial, bool positive, HDDEDATA data = nullptr);

    bool awaitAnswer(Conversation *conversation, std::uint32_t serial, QDeadlineTimer deadline, DdeFrame *answer);
    void settle();

    DWORD instanceId;
    PFNCALLBACK callback;
    DWORD flags;
    QThread *owner;
    UINT lastError = DMLERR_NO_ERROR;
    bool uninitialized = false;
    int dispatchDepth = 0;

    struct StringEntry
    {
        QByteArray text;
        int references;
    };
    std::map<quintptr, StringEntry> strings;
    QHash<QByteArray, quintptr> stringsByText;

    std::map<QByteArray, Service> services;
    std::map<HCONV, std::unique_ptr<Conversation>> conversations;
    std::vector<std::unique_ptr<Conversation>> closed;
};
