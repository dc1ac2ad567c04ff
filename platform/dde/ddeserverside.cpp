/*
 * The server half of a DdeInstance. Registering a service opens a listening socket for that name,
 * and its notifier hands new connections to onAcceptable. Each frame a client sends reaches
 * serveFrame, which lets only a Connect through until the conversation is established and then
 * dispatches by kind. Each serve function calls the application callback with the conversation's
 * topic and the frame's item, then answers through reply, which turns the result into an Ack or
 * Nack carrying the frame's serial. A callback may close conversations, so handlers copy the
 * handle and topic first and look the conversation up again with find before touching it.
 */
#include "ddeformats.h"
#include "ddeinstance.h"
#include "dderegistry.h"

namespace {

// Beyond this many unsent bytes to a client, advise requests carry
// CADV_LATEACK so that the server skips the client until it catches up.
constexpr int AdviseBacklog = 64 * 1024;

// The callback answers a poke or execute with a flag value, not data. Only the DDE_FACK bit is
// tested, so a null answer reads as a refusal.
bool acknowledged(HDDEDATA answer)
{
    return (reinterpret_cast<quintptr>(answer) & DDE_FACK) != 0;
}

} // namespace

bool DdeInstance::registerService(HSZ service)
{
    QByteArray name;
    if (!stringText(service, &name)) {
        lastError = DMLERR_INVALIDPARAMETER;
        return false;
    }
    // A name already registered is not listened for twice and still succeeds.
    if (services.count(name))
        return true;
    Service added;
    // The listener's error becomes lastError, for example DMLERR_BUSY when another live process
    // holds the service.
    if (const UINT error = listenForDdeService(name, &added.listener)) {
        lastError = error;
        return false;
    }
    added.acceptor = std::make_unique<QSocketNotifier>(added.listener.listenFd, QSocketNotifier::Read);
    // The lambda keeps its own copy of the name so onAcceptable knows which service a connection
    // reached. The notifier is the connection's context, so the connection ends when the notifier
    // is destroyed.
    QObject::connect(added.acceptor.get(), &QSocketNotifier::activated, added.acceptor.get(),
                     [this, name] { onAcceptable(name); });
    services[name] = std::move(added);
    return true;
}

// Conversations already made go on; only new connections are no longer taken.
bool DdeInstance::unregisterService(HSZ service)
{
    // A null service unregisters every service at once.
    if (!service) {
        for (auto &entry : services)
            closeDdeListener(&entry.second.listener);
        services.clear();
        return true;
    }
    QByteArray name;
    // An unreadable handle and an unregistered name fail alike.
    const auto found = stringText(service, &name) ? services.find(name) : services.end();
    if (found == services.end()) {
        lastError = DMLERR_INVALIDPARAMETER;
        return false;
    }
    closeDdeListener(&found->second.listener);
    services.erase(found);
    return true;
}

bool DdeInstance::postAdvise(HSZ topic, HSZ item)
{
    QByteArray topicName;
    QByteArray itemName;
    // A null topic means every topic; the item must always have text.
    if ((topic && !stringText(topic, &topicName)) || !stringText(item, &itemName)) {
        lastError = DMLERR_INVALIDPARAMETER;
        return false;
    }
    struct Target
    {
        HCONV conversation;
        UINT format;
    };
    // The targets are gathered before any callback runs, because a callback may open or close
    // conversations and so change the map being walked.
    std::vector<Target> targets;
    for (const auto &entry : conversations) {
        const Conversation &conversation = *entry.second;
        if (!conversation.server || !conversation.established || (topic && conversation.topic != topicName))
            continue;
        for (const Link &link : conversation.links) {
            if (link.item == itemName)
                targets.push_back({conversation.handle, link.format});
        }
    }

    DispatchScope scope(this);
    for (std::size_t i = 0; i < targets.size(); ++i) {
        Conversation *conversation = find(targets[i].conversation);
        // A target whose conversation closed during an earlier callback is skipped, as is every
        // target once the instance is uninitialized.
        if (!conversation || uninitialized)
            continue;
        const bool late = conversation->channel->backlog() > AdviseBacklog;
        // The count tells the callback how many requests remain in this round: with three targets
        // they get 2, 1 and 0. A client with more than AdviseBacklog bytes unsent gets
        // CADV_LATEACK instead.
        const ULONG_PTR pending = late ? CADV_LATEACK : ULONG_PTR(targets.size() - 1 - i);
        const QByteArray topicText = conversation->topic;
        const HDDEDATA answer = callBack(XTYP_ADVREQ, targets[i].format, targets[i].conversation, &topicText,
                                         &itemName, nullptr, pending, 0);
        DdeRegistry::Data data;
        // takeData runs before the late test, so a late client's answer is still freed, just never
        // sent.
        if (!answer || !DdeRegistry::takeData(answer, &data) || late)
            continue;
        conversation = find(targets[i].conversation);
        // The callback may have ended the conversation, or the client may have stopped this loop,
        // while it ran.
        if (!conversation || !conversation->links.count(Link{itemName, targets[i].format}))
            continue;
        DdeFrame frame;
        frame.kind = DdeFrameKind::AdviseData;
        frame.name = itemName;
        frame.data = data.bytes;
        // Data whose format has no wire form is dropped without error.
        if (setWireFormat(&frame, data.format))
            send(conversation, frame);
    }
    return true;
}

void DdeInstance::serveFrame(Conversation *conversation, const DdeFrame &frame)
{
    // Before the Connect is accepted, any other frame is a protocol error.
    if (!conversation->established) {
        if (frame.kind == DdeFrameKind::Connect)
            serveConnect(conversation, frame);
        else
            protocolError(conversation->handle);
        return;
    }
    switch (frame.kind) {
    case DdeFrameKind::Request:
        serveRequest(conversation, frame);
        return;
    case DdeFrameKind::Poke:
    case DdeFrameKind::Execute:
        serveTransfer(conversation, frame);
        return;
    case DdeFrameKind::AdviseStart:
        serveAdviseStart(conversation, frame);
        return;
    case DdeFrameKind::AdviseStop:
        serveAdviseStop(conversation, frame);
        return;
    // These kinds are answers or pushes, never requests a client may send to an established server
    // conversation.
    case DdeFrameKind::Connect:
    case DdeFrameKind::Ack:
    case DdeFrameKind::Nack:
    case DdeFrameKind::AdviseData:
        break;
    }
    protocolError(conversation->handle);
}

void DdeInstance::serveConnect(Conversation *conversation, const DdeFrame &frame)
{
    const HCONV handle = conversation->handle;
    // A client that reached this socket asked for this service, whatever it says.
    const QByteArray service = conversation->service;
    // There is no conversation handle yet: the topic comes from the frame and the service from the
    // socket.
    const HDDEDATA answer = callBack(XTYP_CONNECT, 0, nullptr, &frame.name, &service, nullptr, 0, 0);
    conversation = find(handle);
    if (!conversation)
        return;
    // A null answer refuses the topic: the client gets a Nack and the conversation is closed.
    if (!answer) {
        reply(handle, frame.serial, false);
        closeConversation(handle, false);
        return;
    }
    conversation->established = true;
    conversation->topic = frame.name;
    reply(handle, frame.serial, true);
}

void DdeInstance::serveRequest(Conversation *conversation, const DdeFrame &frame)
{
    const HCONV handle = conversation->handle;
    const QByteArray topic = conversation->topic;
    const HDDEDATA answer =
        callBack(XTYP_REQUEST, localFormat(frame), handle, &topic, &frame.name, nullptr, 0, 0);
    // reply takes over the callback's data handle; a null answer becomes a Nack.
    reply(handle, frame.serial, answer != nullptr, answer);
}

void DdeInstance::serveTransfer(Conversation *conversation, const DdeFrame &frame)
{
    const HCONV handle = conversation->handle;
    const QByteArray topic = conversation->topic;
    const bool poke = frame.kind == DdeFrameKind::Poke;
    DdeRegistry::Data data;
    data.bytes = frame.data;
    // An execute carries neither a format nor an item name.
    data.format = poke ? localFormat(frame) : 0;
    const HDDEDATA handed = DdeRegistry::addData(instanceId, data);
    const HDDEDATA answer = callBack(poke ? XTYP_POKE : XTYP_EXECUTE, data.format, handle, &topic,
                                     poke ? &frame.name : nullptr, handed, 0, 0);
    // The handed data is freed as soon as the callback returns, so the callback cannot keep its
    // handle.
    DdeRegistry::freeData(handed);
    reply(handle, frame.serial, acknowledged(answer));
}

void DdeInstance::serveAdviseStart(Conversation *conversation, const DdeFrame &frame)
{
    const HCONV handle = conversation->handle;
    // A loop is an item and a format together, so one item in two formats makes two loops.
    const Link link{frame.name, localFormat(frame)};
    // A repeated start of the same loop changes nothing, so the server's count of loops stays right.
    if (conversation->links.count(link)) {
        reply(handle, frame.serial, true);
        return;
    }
    const QByteArray topic = conversation->topic;
    const HDDEDATA answer = callBack(XTYP_ADVSTART, link.format, handle, &topic, &link.item, nullptr, 0, 0);
    conversation = find(handle);
    // If the conversation closed during the callback, the loop is not recorded, and reply finds
    // nothing to send to.
    if (conversation && answer)
        conversation->links.insert(link);
    reply(handle, frame.serial, answer != nullptr);
}

void DdeInstance::serveAdviseStop(Conversation *conversation, const DdeFrame &frame)
{
    const HCONV handle = conversation->handle;
    const Link link{frame.name, localFormat(frame)};
    // Stopping a loop that was never started gets a Nack without calling the callback.
    if (!conversation->links.erase(link)) {
        reply(handle, frame.serial, false);
        return;
    }
    const QByteArray topic = conversation->topic;
    callBack(XTYP_ADVSTOP, link.format, handle, &topic, &link.item, nullptr, 0, 0);
    reply(handle, frame.serial, true);
}

// Takes over the data handle a callback answered with, if any.
void DdeInstance::reply(HCONV handle, std::uint32_t serial, bool positive, HDDEDATA data)
{
    DdeFrame frame;
    frame.kind = positive ? DdeFrameKind::Ack : DdeFrameKind::Nack;
    frame.serial = serial;
    if (data) {
        DdeRegistry::Data taken;
        // A handle the registry does not know, one of another thread, or a format with no wire
        // form turns the reply into a Nack without data.
        if (!DdeRegistry::takeData(data, &taken) || !setWireFormat(&frame, taken.format)) {
            frame.kind = DdeFrameKind::Nack;
        } else {
            frame.data = taken.bytes;
        }
    }
    // The conversation may have closed since the frame arrived; then nothing is sent.
    if (Conversation *conversation = find(handle))
        send(conversation, frame);
}
