/*
 * Client half of a DDE instance: it opens and closes conversations and runs transactions on them.
 * connect reaches the service's socket and sends a Connect frame with the service name in its data
 * and the topic in its name; the conversation is accepted only on an Ack. transact turns a
 * transaction type into a frame and sends it with a blocking wait. It then reads frames through
 * awaitAnswer until the Ack or Nack that carries its serial, setting advise data aside for the
 * event loop. Each conversation's nextSerial numbers its frames, and a failure leaves its reason
 * in lastError.
 */
#include "ddeformats.h"
#include "ddeinstance.h"
#include "dderegistry.h"

#include <QMetaObject>

namespace {

// One deadline of ten seconds covers reaching the socket, sending the Connect frame and waiting
// for its answer.
constexpr int ConnectTimeoutMs = 10000;

// Only these five client types become frames; any other type makes transact fail with
// DMLERR_INVALIDPARAMETER.
bool frameKindFor(UINT type, DdeFrameKind *kind)
{
    switch (type) {
    case XTYP_REQUEST:
        *kind = DdeFrameKind::Request;
        return true;
    case XTYP_POKE:
        *kind = DdeFrameKind::Poke;
        return true;
    case XTYP_EXECUTE:
        *kind = DdeFrameKind::Execute;
        return true;
    case XTYP_ADVSTART:
        *kind = DdeFrameKind::AdviseStart;
        return true;
    case XTYP_ADVSTOP:
        *kind = DdeFrameKind::AdviseStop;
        return true;
    default:
        return false;
    }
}

} // namespace

HCONV DdeInstance::connect(HSZ service, HSZ topic)
{
    DdeFrame frame;
    frame.kind = DdeFrameKind::Connect;
    if (!stringText(service, &frame.data) || !stringText(topic, &frame.name)) {
        lastError = DMLERR_INVALIDPARAMETER;
        return nullptr;
    }
    const QDeadlineTimer deadline(ConnectTimeoutMs);
    int fd = -1;
    if (const UINT error = connectToDdeService(frame.data, deadline, &fd)) {
        lastError = error;
        return nullptr;
    }
    Conversation *conversation = addConversation(fd, false);
    const HCONV handle = conversation->handle;
    conversation->topic = frame.name;
    frame.serial = conversation->nextSerial++;

    DdeFrame answer;
    if (conversation->channel->sendBlocking(frame, deadline) != DdeChannel::Sent::All
        || !awaitAnswer(conversation, frame.serial, deadline, &answer)
        || answer.kind != DdeFrameKind::Ack) {
        // Any failure after the socket opened, timeout or refusal alike, closes the conversation
        // and is reported as no conversation established.
        closeConversation(handle, false);
        lastError = DMLERR_NO_CONV_ESTABLISHED;
        return nullptr;
    }
    conversation->established = true;
    watch(conversation);
    // Frames that came with the answer are not announced by the socket again.
    QMetaObject::invokeMethod(
        conversation->reader.get(), [this, handle] { processFrames(handle); }, Qt::QueuedConnection);
    return handle;
}

bool DdeInstance::disconnect(HCONV handle)
{
    Conversation *conversation = find(handle);
    if (!conversation) {
        lastError = DMLERR_NO_CONV_ESTABLISHED;
        return false;
    }
    closeConversation(handle, false);
    return true;
}

HDDEDATA DdeInstance::transact(const QByteArray &data, HCONV handle, HSZ item, UINT format, UINT type,
                               DWORD timeout, DWORD *result)
{
    if (result)
        *result = 0;
    Conversation *conversation = find(handle);
    // Only an established client conversation can transact; a server-side one is refused like an
    // unknown handle.
    if (!conversation || conversation->server || !conversation->established) {
        lastError = DMLERR_NO_CONV_ESTABLISHED;
        return nullptr;
    }
    DdeFrame frame;
    // Execute carries no item and no format, so its item handle may be null; every other type
    // needs a valid item.
    if (!frameKindFor(type, &frame.kind) || (type != XTYP_EXECUTE && !stringText(item, &frame.name))
        || !setWireFormat(&frame, type == XTYP_EXECUTE ? 0 : format)) {
        lastError = DMLERR_INVALIDPARAMETER;
        return nullptr;
    }
    // Requests and advise starts and stops send no data.
    if (type == XTYP_POKE || type == XTYP_EXECUTE)
        frame.data = data;
    frame.serial = conversation->nextSerial++;

    DdeFrame answer;
    const QDeadlineTimer deadline{qint64(timeout)};
    // A frame that cannot be encoded is refused here; otherwise the send would fail and be treated
    // as a lost server that closes the conversation.
    if (encodeDdeFrame(frame).isEmpty()) {
        lastError = DMLERR_INVALIDPARAMETER;
        return nullptr;
    }
    switch (conversation->channel->sendBlocking(frame, deadline)) {
    case DdeChannel::Sent::All:
        break;
    // A timed-out send keeps the conversation open; a failed one has lost the server and closes
    // it.
    case DdeChannel::Sent::TimedOut:
        lastError = DMLERR_TIMEOUT;
        return nullptr;
    case DdeChannel::Sent::Failed:
        lastError = DMLERR_SERVER_DIED;
        scheduleClose(conversation);
        return nullptr;
    }
    if (!awaitAnswer(conversation, frame.serial, deadline, &answer))
        return nullptr;
    // A Nack means the server refused the transaction.
    if (answer.kind != DdeFrameKind::Ack) {
        lastError = DMLERR_NOTPROCESSED;
        return nullptr;
    }
    if (result)
        *result = DDE_FACK;
    // Other types answer TRUE as a handle value; only a request hands back data.
    if (type != XTYP_REQUEST)
        return reinterpret_cast<HDDEDATA>(quintptr(TRUE));
    DdeRegistry::Data value;
    value.bytes = answer.data;
    value.format = localFormat(answer);
    // The new handle belongs to this instance, with its format taken from localFormat.
    return DdeRegistry::addData(instanceId, value);
}

// Advise data that comes in first is kept for the event loop, in order.
bool DdeInstance::awaitAnswer(Conversation *conversation, std::uint32_t serial, QDeadlineTimer deadline,
                              DdeFrame *answer)
{
    bool answered = false;
    while (!answered) {
        DdeFrame frame;
        const DdeDecodeResult result = conversation->channel->nextFrame(&frame);
        if (result == DdeDecodeResult::Malformed) {
            lastError = DMLERR_PROTOCOL;
            break;
        }
        if (result == DdeDecodeResult::NeedMore) {
            if (!conversation->channel->waitReadable(deadline)) {
                lastError = DMLERR_TIMEOUT;
                break;
            }
            if (!conversation->channel->readAvailable()) {
                lastError = DMLERR_SERVER_DIED;
                break;
            }
            continue;
        }
        if (frame.kind == DdeFrameKind::AdviseData) {
            // Advise data that arrives before the answer is queued and handed on after the
            // transaction.
            conversation->deferred.push_back(frame);
        } else if (frame.kind == DdeFrameKind::Ack || frame.kind == DdeFrameKind::Nack) {
            // An answer of another serial is late, for a transaction that timed out.
            if (frame.serial == serial) {
                *answer = frame;
                answered = true;
            }
        } else {
            lastError = DMLERR_PROTOCOL;
            break;
        }
    }
    if (conversation->reader) {
        const HCONV handle = conversation->handle;
        // A failure other than a timeout closes the conversation. On success or timeout the
        // conversation stays, and a queued processFrames hands on the kept advise data; a late
        // answer is later skipped by its serial.
        if (!answered && lastError != DMLERR_TIMEOUT) {
            scheduleClose(conversation);
        } else {
            // Advise data kept aside or left in the buffer would otherwise wait for more bytes.
            QMetaObject::invokeMethod(
                conversation->reader.get(), [this, handle] { processFrames(handle); }, Qt::QueuedConnection);
        }
    }
    return answered;
}

void DdeInstance::receiveAdviseData(Conversation *conversation, const DdeFrame &frame)
{
    DdeRegistry::Data data;
    data.bytes = frame.data;
    data.format = localFormat(frame);
    const HDDEDATA handed = DdeRegistry::addData(instanceId, data);
    const QByteArray topic = conversation->topic;
    callBack(XTYP_ADVDATA, data.format, conversation->handle, &topic, &frame.name, handed, 0, 0);
    // The handle lives only for the callback, so a callback that keeps the data must copy it
    // first.
    DdeRegistry::freeData(handed);
}
