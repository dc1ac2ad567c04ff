/*
 * Starts a test server and keeps it busy with a stalling execute sent by the client program.
 * Meanwhile, 50 clients connect from threads at once. Connection attempts pile up while the server
 * is stalled, and every client must still receive "hello" once the server returns.
 */
#include "ddetestsupport.h"
#include "qtprinters.h"

#include <gtest/gtest.h>

#include <QProcess>

namespace {

const QByteArray Service = "corvane-burst";
constexpr int Clients = 50;
// Long enough for every client to knock while the server does not accept.
constexpr int StallMs = 3000;

// Callback with no answers; these clients only make synchronous requests.
HDDEDATA ignoreCallback(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR)
{
    return nullptr;
}

// One client on a thread of its own: connects and asks for the greeting.
// The answer, or what went wrong.
QByteArray connectAndRequest()
{
    DWORD id = 0;
    if (DdeInitializeA(&id, ignoreCallback, 0, 0) != DMLERR_NO_ERROR)
        return "no instance";
    const HSZ service = DdeCreateStringHandleA(id, Service.constData(), CP_WINANSI);
    const HSZ topic = DdeCreateStringHandleA(id, "default", CP_WINANSI);
    const HSZ item = DdeCreateStringHandleA(id, "greeting", CP_WINANSI);
    QByteArray outcome;
    if (const HCONV conversation = DdeConnect(id, service, topic, nullptr)) {
        const HDDEDATA answer = DdeClientTransaction(nullptr, 0, conversation, item, CF_TEXT, XTYP_REQUEST, 30000,
                                                     nullptr);
        DWORD size = 0;
        const LPBYTE bytes = answer ? DdeAccessData(answer, &size) : nullptr;
        // The answer is read as a zero-terminated string. Any failure becomes a text, so the list
        // of outcomes shows what went wrong.
        outcome = bytes ? QByteArray(reinterpret_cast<const char *>(bytes)) : "request failed";
        if (answer) {
            DdeUnaccessData(answer);
            DdeFreeDataHandle(answer);
        }
        DdeDisconnect(conversation);
    } else {
        // The error code in hex goes into the outcome, so a failed connect can be told apart from
        // a failed request.
        outcome = "connect failed 0x" + QByteArray::number(DdeGetLastError(id), 16);
    }
    DdeFreeStringHandle(id, item);
    DdeFreeStringHandle(id, topic);
    DdeFreeStringHandle(id, service);
    DdeUninitialize(id);
    return outcome;
}

TEST(DdeBurstTest, EveryClientOfABurstIsServedWhileTheServerIsBusy)
{
    ServerProcess server(Service);
    ASSERT_TRUE(server.start());
    QProcess staller;
    staller.start(QStringLiteral(DDECLIENT_PROGRAM),
                  {QString::fromLatin1(Service), "--timeout", "60000", "execute", QStringLiteral("stall %1").arg(StallMs)});
    // Waiting for the server to log the execute ensures it is stalled before the burst starts.
    ASSERT_TRUE(server.waitForLine("EXECUTE stall " + QByteArray::number(StallMs), 30000));

    const QList<QByteArray> outcomes = onThreadsAtOnce(Clients, connectAndRequest);
    EXPECT_EQ(outcomes.size(), Clients);
    // Every outcome must equal "hello"; the joined list is printed on failure.
    EXPECT_EQ(outcomes.count("hello"), outcomes.size()) << outcomes.join(", ").toStdString();
    EXPECT_TRUE(staller.waitForFinished(60000));
    EXPECT_EQ(staller.exitCode(), 0);
}

} // namespace
