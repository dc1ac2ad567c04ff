// A small DDE server for the tests. It registers the service named by its
// argument, prints "ready" (or "register failed 0x<error>" and exits 3), and
// prints one line per callback so that tests can follow what it saw.
//   items:   "greeting" (text "hello"), "value" (a number; pokes of numbers are
//            taken, in "XlTable" it answers the double's 8 bytes),
//            "counter" (raised by the execute command "tick N")
//   advise:  "counter" and "value"
//   execute: "tick N", "refuse" (refused), "stall N" (answers after N ms),
//            "quit", "uninitialize" (ends the instance from inside the callback)

#include "dde.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

// Stays 0 until DdeInitializeA fills it in; the uninitialize command sets it back to 0 so that
// main skips its own cleanup.
DWORD instance = 0;
// A text request before any poke answers "1.5".
double value = 1.5;
int counter = 0;
// Number returned by RegisterClipboardFormatA for "XlTable", set in main before the instance
// starts.
UINT xlTable = 0;

void say(const QByteArray &line)
{
    std::printf("%s\n", line.constData());
    // Flushing after every line lets the test read each line as it happens, since stdout to a pipe
    // is otherwise buffered.
    std::fflush(stdout);
}

QByteArray text(HSZ handle)
{
    char buffer[DDE_MAX_STRING + 1];
    // DdeQueryStringA fills at most DDE_MAX_STRING characters plus the zero and returns the length
    // without that zero.
    const DWORD length = DdeQueryStringA(instance, handle, buffer, sizeof buffer, CP_WINANSI);
    return QByteArray(buffer, int(length));
}

QByteArray data(HDDEDATA handle)
{
    DWORD size = 0;
    const LPBYTE bytes = DdeAccessData(handle, &size);
    // The bytes are copied before DdeUnaccessData, after which the pointer is no longer used.
    const QByteArray copy(reinterpret_cast<const char *>(bytes), int(size));
    DdeUnaccessData(handle);
    return copy;
}

HDDEDATA answer(HSZ item, UINT format, const QByteArray &itemName)
{
    QByteArray bytes;
    if (itemName == "greeting" && format == CF_TEXT)
        bytes = "hello";
    else if (itemName == "value" && format == CF_TEXT)
        bytes = QByteArray::number(value);
    else if (itemName == "counter" && format == CF_TEXT)
        bytes = QByteArray::number(counter);
    else if (itemName == "value" && format == xlTable)
        return DdeCreateDataHandle(instance, reinterpret_cast<const BYTE *>(&value), sizeof value, 0, item, format, 0);
    else
        return nullptr;
    // Text answers carry their terminating zero, so "hello" goes out as 6 bytes; the XlTable
    // answer above is the double's raw 8 bytes. Any other item or format gets no data, which the
    // client sees as a refusal.
    return DdeCreateDataHandle(instance, reinterpret_cast<const BYTE *>(bytes.constData()), DWORD(bytes.size() + 1), 0,
                               item, format, 0);
}

void postAdvise(const char *itemName)
{
    const HSZ item = DdeCreateStringHandleA(instance, itemName, CP_WINANSI);
    // A null topic posts the advise for this item under all topics.
    DdePostAdvise(instance, nullptr, item);
    DdeFreeStringHandle(instance, item);
}

HDDEDATA acknowledge(bool accepted)
{
    // The acknowledgement travels as the handle value itself: DDE_FACK for yes, 0 for no.
    return reinterpret_cast<HDDEDATA>(quintptr(accepted ? DDE_FACK : 0));
}

bool execute(const QByteArray &command)
{
    if (command.startsWith("tick ")) {
        bool ok = false;
        // "tick 3" raises the counter three times with one advise post each; "tick x" fails toInt,
        // runs no round and is refused.
        const int times = command.mid(5).toInt(&ok);
        for (int i = 0; ok && i < times; ++i) {
            ++counter;
            postAdvise("counter");
        }
        return ok;
    }
    if (command.startsWith("stall ")) {
        // Sleeps inside the callback, so the client's transaction waits for it; a count that fails
        // to parse becomes 0.
        QThread::msleep(command.mid(6).toULong());
        return true;
    }
    if (command == "quit") {
        // The quit is queued so that the callback returns and its acknowledgement is sent before
        // the event loop ends.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return true;
    }
    if (command == "uninitialize") {
        DdeUninitialize(instance);
        instance = 0;
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return true;
    }
    return false;
}

HDDEDATA callback(UINT type, UINT format, HCONV, HSZ hsz1, HSZ hsz2, HDDEDATA hdata, ULONG_PTR data1, ULONG_PTR data2)
{
    switch (type) {
    case XTYP_CONNECT:
        say("CONNECT " + text(hsz1) + " " + text(hsz2));
        // Every connect is accepted; the printed line gives the topic and then the service.
        return reinterpret_cast<HDDEDATA>(quintptr(TRUE));
    case XTYP_DISCONNECT:
        say("DISCONNECT");
        return nullptr;
    case XTYP_REQUEST:
        return answer(hsz2, format, text(hsz2));
    case XTYP_ADVSTART: {
        const QByteArray item = text(hsz2);
        say("ADVSTART " + item);
        // Only counter and value accept an advise loop.
        return reinterpret_cast<HDDEDATA>(quintptr(item == "counter" || item == "value"));
    }
    case XTYP_ADVSTOP:
        say("ADVSTOP " + text(hsz2));
        return nullptr;
    case XTYP_ADVREQ:
        say("ADVREQ " + text(hsz2) + " " + QByteArray::number(qulonglong(data1 & 0xFFFF)));
        // When the low word of data1 equals CADV_LATEACK, no data is returned for this round.
        return (data1 & 0xFFFF) == CADV_LATEACK ? nullptr : answer(hsz2, format, text(hsz2));
    case XTYP_POKE: {
        const QByteArray bytes = data(hdata);
        bool ok = false;
        // Building from constData stops at the first zero, so a poke of "2.5" with its terminator
        // parses as 2.5. The poke is taken only for value in CF_TEXT.
        const double poked = QByteArray(bytes.constData()).toDouble(&ok);
        const bool accepted = text(hsz2) == "value" && format == CF_TEXT && ok;
        if (accepted) {
            value = poked;
            postAdvise("value");
        }
        say("POKE " + text(hsz2) + " " + QByteArray(bytes.constData()) + (accepted ? " taken" : " refused"));
        return acknowledge(accepted);
    }
    case XTYP_EXECUTE: {
        const QByteArray command(reinterpret_cast<const char *>(data(hdata).constData()));
        say("EXECUTE " + command);
        return acknowledge(execute(command));
    }
    case XTYP_MONITOR:
        // Only error records are reported, printed as the hex code of their last error.
        if (data2 == MF_ERRORS) {
            MONERRSTRUCT record;
            std::memcpy(&record, data(hdata).constData(), sizeof record);
            say("MONITOR 0x" + QByteArray::number(record.wLastError, 16));
        }
        return nullptr;
    default:
        return nullptr;
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Exit code 2 means a wrong argument count or a failed DdeInitializeA; 3 means a failed
    // registration.
    if (argc != 2)
        return 2;
    xlTable = RegisterClipboardFormatA("XlTable");
    // MF_ERRORS brings error records to the XTYP_MONITOR case, while the CBF_SKIP flags keep
    // registration and connect-confirm notices away.
    if (DdeInitializeA(&instance, callback,
                       MF_ERRORS | CBF_SKIP_REGISTRATIONS | CBF_SKIP_UNREGISTRATIONS | CBF_SKIP_CONNECT_CONFIRMS, 0))
        return 2;
    const HSZ service = DdeCreateStringHandleA(instance, argv[1], CP_WINANSI);
    if (!DdeNameService(instance, service, nullptr, DNS_REGISTER)) {
        say("register failed 0x" + QByteArray::number(DdeGetLastError(instance), 16));
        DdeUninitialize(instance);
        return 3;
    }
    say("ready");
    const int result = app.exec();
    // Unregisters and frees only while the instance is still alive.
    if (instance) {
        DdeNameService(instance, service, nullptr, DNS_UNREGISTER);
        DdeFreeStringHandle(instance, service);
        DdeUninitialize(instance);
    }
    return result;
}
