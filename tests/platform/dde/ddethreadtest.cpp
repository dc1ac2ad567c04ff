/*
 * Checks that a DDE server instance set up on its own QThread receives every callback on that
 * thread. Meanwhile a client on the test thread connects, starts an advise loop on tick, executes
 * three times and reads the count back. The test also checks that the server's instance refuses to
 * be used from the test thread. The static callback reaches the server object through self, which
 * the test sets before starting the thread.
 */
#include "ddetestsupport.h"
#include "qtprinters.h"

#include <gtest/gtest.h>

#include <QSemaphore>
#include <QThread>

#include <atomic>

namespace {

// A server instance on its own thread with its own event loop, as a
// program's GUI thread would run it.
class ServerThread : public QThread
{
public:
    void run() override
    {
        // Initialising, making the handles and registering all happen inside run, so the instance
        // belongs to the new thread.
        if (DdeInitializeA(&id, callback, 0, 0) == DMLERR_NO_ERROR) {
            service = DdeCreateStringHandleA(id, "threaded", CP_WINANSI);
            item = DdeCreateStringHandleA(id, "tick", CP_WINANSI);
            registered = DdeNameService(id, service, nullptr, DNS_REGISTER) != nullptr;
        }
        // Released whatever the outcome, so the test's wait never hangs on a failed start.
        ready.release();
        // The event loop runs only when registered; either way, the handles and the instance are
        // freed on this thread before run ends.
        if (registered)
            exec();
        DdeFreeStringHandle(id, item);
        DdeFreeStringHandle(id, service);
        DdeUninitialize(id);
    }

    static HDDEDATA callback(UINT type, UINT format, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR)
    {
        // self is the QThread object whose run made the instance, so currentThread differs exactly
        // when a callback arrives on another thread.
        if (QThread::currentThread() != self)
            wrongThread = true;
        switch (type) {
        case XTYP_CONNECT:
        case XTYP_ADVSTART:
            return reinterpret_cast<HDDEDATA>(quintptr(TRUE));
        case XTYP_EXECUTE:
            // Posting from inside a callback asks for the data at once.
            ++ticks;
            DdePostAdvise(self->id, nullptr, self->item);
            return reinterpret_cast<HDDEDATA>(quintptr(DDE_FACK));
        case XTYP_ADVREQ:
        case XTYP_REQUEST: {
            // After three executes ticks is 3, and the answer is "3" with its zero, matching
            // textData("3").
            const QByteArray text = QByteArray::number(ticks.load());
            return DdeCreateDataHandle(self->id, reinterpret_cast<const BYTE *>(text.constData()), DWORD(text.size() + 1),
                                       0, self->item, format, 0);
        }
        default:
            return nullptr;
        }
    }

    static ServerThread *self;
    static std::atomic<bool> wrongThread;
    static std::atomic<int> ticks;
    QSemaphore ready;
    // Atomic because run writes it while the test thread reads it after ready.
    std::atomic<bool> registered{false};
    DWORD id = 0;
    HSZ service = nullptr;
    HSZ item = nullptr;
};

ServerThread *ServerThread::self = nullptr;
std::atomic<bool> ServerThread::wrongThread{false};
std::atomic<int> ServerThread::ticks{0};

TEST(DdeThreadTest, ServerCallbacksRunOnTheThreadThatInitialisedIt)
{
    ServerThread server;
    // Set before start, since the static callback has no other way to reach the server.
    ServerThread::self = &server;
    server.start();
    ASSERT_TRUE(server.ready.tryAcquire(1, 60000));
    ASSERT_TRUE(server.registered);
    {
        ClientInstance client;
        const HCONV conversation = client.connect("threaded");
        ASSERT_NE(conversation, nullptr);
        ASSERT_TRUE(client.advise(conversation, "tick", XTYP_ADVSTART));
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(client.execute(conversation, "tick"));
        // Each execute posts one advise, and spinUntil runs this thread's events until three have
        // been recorded.
        ASSERT_TRUE(spinUntil([&] { return client.advises.size() >= 3; }));
        EXPECT_EQ(client.advises.last().text, QByteArray("3"));
        EXPECT_EQ(client.request(conversation, "tick"), textData("3"));
        // The server's instance refuses this thread.
        EXPECT_EQ(DdeCreateStringHandleA(server.id, "x", CP_WINANSI), nullptr);
        EXPECT_EQ(DdeGetLastError(server.id), DMLERR_DLL_USAGE);
    }
    // quit ends exec in run, which then frees the handles and the instance on the server thread.
    server.quit();
    ASSERT_TRUE(server.wait(60000));
    EXPECT_FALSE(ServerThread::wrongThread);
}

} // namespace
