/*
 * Runs one instance's side of the conversations over sockets: its reference-counted string
 * handles, service listeners, the lifetime of each conversation, and the dispatch of incoming
 * frames to the user callback. Socket notifiers on the owner thread drive onAcceptable, onReadable
 * and onWritable, and processFrames hands decoded frames to the server or client handlers. Each
 * entry point opens a DispatchScope. A conversation closed meanwhile is moved to `closed` rather
 * than destroyed, so its notifiers and channel outlive any code of theirs still on the stack. The
 * outermost scope's end frees them and, after uninitialize, the instance itself.
 */
#include "ddeinstance.h"

#include "dderegistry.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QThread>

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// onAcceptable refuses new server-side sockets once this many conversations are open.
constexpr std::size_t MaxConversations = 256;

DWORD monotonicMilliseconds()
{
    // The clock starts on first use, so times count from the first reported error; the cast to
    // DWORD wraps after about 49.7 days.
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return DWORD(clock.elapsed());
}

} // namespace

DdeInstance::DispatchScope::DispatchScope(DdeInstance *instance)
    : instance(instance)
{
    ++instance->dispatchDepth;
}

DdeInstance::DispatchScope::~DispatchScope()
{
    // Only the outermost scope settles, so nothing is freed while an outer dispatch may still hold
    // pointers into it.
    if (--instance->dispatchDepth == 0)
        instance->settle();
}

DdeInstance::DdeInstance(DWORD id, PFNCALLBACK callback, DWORD flags)
    : instanceId(id)
    , callback(callback)
    , flags(flags)
    , owner(QThread::currentThread())
{
}

DdeInstance::~DdeInstance()
{
    // The destructor makes no callbacks; it only releases listeners, registry entries and the
    // instance's data handles.
    for (auto &service : services)
        closeDdeListener(&service.second.listener);
    for (const auto &conversation : conversations)
        DdeRegistry::removeConversation(conversation.first);
    DdeRegistry::freeInstanceData(instanceId);
}

UINT DdeInstance::takeLastError()
{
    const UINT error = lastError;
    lastError = DMLERR_NO_ERROR;
    return error;
}

HSZ DdeInstance::createString(const QByteArray &text)
{
    // value() gives 0 for unknown text; handles from newHandle start at 0x10000, so 0 never names
    // a string.
    quintptr handle = stringsByText.value(text);
    if (handle) {
        // Creating "x" twice yields one handle with a count of 2, and it lives until freeString
        // has been called twice.
        ++strings[handle].references;
    } else {
        handle = DdeRegistry::newHandle();
        strings[handle] = StringEntry{text, 1};
        stringsByText.insert(text, handle);
    }
    return reinterpret_cast<HSZ>(handle);
}

bool DdeInstance::freeString(HSZ handle)
{
    const auto found = strings.find(reinterpret_cast<quintptr>(handle));
    if (found == strings.end())
        return false;
    if (--found->second.references == 0) {
        stringsByText.remove(found->second.text);
        strings.erase(found);
    }
    return true;
}

bool DdeInstance::stringText(HSZ handle, QByteArray *text) const
{
    const auto found = strings.find(reinterpret_cast<quintptr>(handle));
    if (found == strings.end())
        return false;
    *text = found->second.text;
    return true;
}

void DdeInstance::uninitialize()
{
    DispatchScope scope(this);
    uninitialized = true;
    for (auto &service : services)
        closeDdeListener(&service.second.listener);
    services.clear();
    // The loop takes begin() each time because closeConversation erases the entry; passing false
    // suppresses the disconnect callbacks.
    while (!conversations.empty())
        closeConversation(conversations.begin()->first, false);
    DdeRegistry::freeInstanceData(instanceId);
}

void DdeInstance::settle()
{
    closed.clear();
    // This must be the last use of the instance: it runs from the scope's destructor, after which
    // nothing touches members.
    if (uninitialized)
        delete this;
}

HDDEDATA DdeInstance::callBack(UINT type, UINT format, HCONV conversation, const QByteArray *string1,
                               const QByteArray *string2, HDDEDATA data, ULONG_PTR data1, ULONG_PTR data2)
{
    // After uninitialize no further callbacks reach the user, even from dispatches still on the
    // stack.
    if (uninitialized)
        return nullptr;
    DispatchScope scope(this);
    // The strings exist only for the call and are released after it; if the callback itself called
    // createString on the same text, the raised count keeps the handle alive.
    const HSZ handle1 = string1 ? createString(*string1) : nullptr;
    const HSZ handle2 = string2 ? createString(*string2) : nullptr;
    const HDDEDATA answer = callback(type, format, conversation, handle1, handle2, data, data1, data2);
    if (handle1)
        freeString(handle1);
    if (handle2)
        freeString(handle2);
    return answer;
}

void DdeInstance::reportError(UINT error)
{
    if (!(flags & MF_ERRORS) || uninitialized)
        return;
    // The record stamps the error with time from monotonicMilliseconds.
    const MONERRSTRUCT record = {UINT(sizeof(MONERRSTRUCT)), error, monotonicMilliseconds()};
    DdeRegistry::Data data;
    data.bytes = QByteArray(reinterpret_cast<const char *>(&record), int(sizeof record));
    const HDDEDATA handle = DdeRegistry::addData(instanceId, data);
    // The data handle is freed as soon as the callback returns, so the callback cannot keep it.
    callBack(XTYP_MONITOR, 0, nullptr, nullptr, nullptr, handle, 0, MF_ERRORS);
    DdeRegistry::freeData(handle);
}

DdeInstance::Conversation *DdeInstance::find(HCONV handle) const
{
    const auto found = conversations.find(handle);
    return found == conversations.end() ? nullptr : found->second.get();
}

DdeInstance::Conversation *DdeInstance::addConversation(int fd, bool server)
{
    auto conversation = std::make_unique<Conversation>();
    conversation->handle = reinterpret_cast<HCONV>(DdeRegistry::newHandle());
    conversation->server = server;
    conversation->channel = std::make_unique<DdeChannel>(fd);
    Conversation *added = conversation.get();
    conversations[added->handle] = std::move(conversation);
    DdeRegistry::addConversation(added->handle, instanceId);
    return added;
}

void DdeInstance::watch(Conversation *conversation)
{
    const HCONV handle = conversation->handle;
    const int fd = conversation->channel->fd();
    // The lambdas capture the handle, not the pointer, and look it up again, so an activation for
    // a closed conversation does nothing. Using the notifier as the context ties the connection's
    // life to it.
    conversation->reader = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(conversation->reader.get(), &QSocketNotifier::activated, conversation->reader.get(),
                     [this, handle] { onReadable(handle); });
    conversation->writer = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    // The writer stays off until send leaves a backlog, so it does not fire while there is nothing
    // to flush.
    conversation->writer->setEnabled(false);
    QObject::connect(conversation->writer.get(), &QSocketNotifier::activated, conversation->writer.get(),
                     [this, handle] { onWritable(handle); });
}

void DdeInstance::onAcceptable(const QByteArray &service)
{
    DispatchScope scope(this);
    const auto found = services.find(service);
    if (found == services.end())
        return;
    // Accepts every pending connection in one activation, retrying on EINTR and stopping at any
    // other failure of accept4.
    for (;;) {
        const int fd = ::accept4(found->second.listener.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Over the cap, the new socket is closed and an error reported; connections still pending
        // wait for the next activation.
        if (conversations.size() >= MaxConversations) {
            ::close(fd);
            reportError(DMLERR_SYS_ERROR);
            return;
        }
        Conversation *conversation = addConversation(fd, true);
        conversation->service = service;
        watch(conversation);
    }
}

void DdeInstance::onReadable(HCONV handle)
{
    DispatchScope scope(this);
    Conversation *conversation = find(handle);
    if (!conversation)
        return;
    // A failed read closes the conversation with notification, so the user sees XTYP_DISCONNECT.
    if (!conversation->channel->readAvailable()) {
        closeConversation(handle, true);
        return;
    }
    processFrames(handle);
}

void DdeInstance::onWritable(HCONV handle)
{
    DispatchScope scope(this);
    Conversation *conversation = find(handle);
    if (!conversation)
        return;
    // Once the backlog is empty the writer is switched off again; a failed flush closes the
    // conversation.
    if (!conversation->channel->flush())
        closeConversation(handle, true);
    else if (conversation->channel->backlog() == 0)
        conversation->writer->setEnabled(false);
}

void DdeInstance::processFrames(HCONV handle)
{
    DispatchScope scope(this);
    // The lookup is repeated on each pass because a callback run by a handler may have closed the
    // conversation.
    while (Conversation *conversation = find(handle)) {
        DdeFrame frame;
        // Advise data queued while the client waited for an answer is handled before any new frame
        // is read, which keeps the order of arrival.
        if (!conversation->deferred.empty()) {
            frame = conversation->deferred.front();
            conversation->deferred.pop_front();
        } else {
            const DdeDecodeResult result = conversation->channel->nextFrame(&frame);
            if (result == DdeDecodeResult::NeedMore)
                return;
            if (result == DdeDecodeResult::Malformed) {
                protocolError(handle);
                return;
            }
        }
        if (conversation->server)
            serveFrame(conversation, frame);
        else if (frame.kind == DdeFrameKind::AdviseData)
            receiveAdviseData(conversation, frame);
        else if (frame.kind != DdeFrameKind::Ack && frame.kind != DdeFrameKind::Nack)
            protocolError(handle); // late answers to timed-out transactions are dropped
    }
}

void DdeInstance::send(Conversation *conversation, const DdeFrame &frame)
{
    // A failed send is not closed here but scheduled, so no callback runs inside the caller's own
    // call.
    if (!conversation->channel->send(frame)) {
        scheduleClose(conversation);
        return;
    }
    if (conversation->channel->backlog() > 0 && conversation->writer)
        conversation->writer->setEnabled(true);
}

// Calls outside the event loop make no callbacks of their own, so a partner
// found gone there is let go from the event loop.
void DdeInstance::scheduleClose(Conversation *conversation)
{
    // A conversation with no notifiers is never scheduled; the queued call is dropped if its
    // reader is destroyed first.
    if (!conversation->reader)
        return;
    const HCONV handle = conversation->handle;
    QMetaObject::invokeMethod(
        conversation->reader.get(), [this, handle] { closeConversation(handle, true); }, Qt::QueuedConnection);
}

void DdeInstance::closeConversation(HCONV handle, bool notify)
{
    DispatchScope scope(this);
    const auto found = conversations.find(handle);
    if (found == conversations.end())
        return;
    Conversation *conversation = found->second.get();
    // A conversation that was never watched has no notifiers to disable.
    if (conversation->reader) {
        conversation->reader->setEnabled(false);
        conversation->writer->setEnabled(false);
    }
    ::shutdown(conversation->channel->fd(), SHUT_RDWR);
    closed.push_back(std::move(found->second));
    conversations.erase(found);
    DdeRegistry::removeConversation(handle);
    // Without notification, or before the conversation is established, no callbacks run; otherwise
    // a server gets one XTYP_ADVSTOP per open link, then XTYP_DISCONNECT.
    if (!notify || !conversation->established)
        return;
    if (conversation->server) {
        for (const Link &link : conversation->links)
            callBack(XTYP_ADVSTOP, link.format, handle, &conversation->topic, &link.item, nullptr, 0, 0);
    }
    callBack(XTYP_DISCONNECT, 0, handle, nullptr, nullptr, nullptr, 0, 0);
}

void DdeInstance::protocolError(HCONV handle)
{
    DispatchScope scope(this);
    // The error is reported before the close, so the monitor record comes ahead of the disconnect
    // callbacks.
    reportError(DMLERR_PROTOCOL);
    closeConversation(handle, true);
}
