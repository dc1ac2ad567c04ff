/*
 * Supplies the shared machinery of the DDE tests. A global gtest environment gives the process a
 * QCoreApplication and a temporary runtime folder before any test runs, and server processes
 * started later inherit that folder through the environment. ServerProcess runs the test server
 * program and collects its stdout line by line, so tests can wait for or count what the server
 * printed. ClientInstance wraps one DDE client instance; its static callback finds the owning
 * object through a list of live clients and records advise data and disconnects there.
 */
#include "ddetestsupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace {

class DdeTestEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        folder = std::make_unique<QTemporaryDir>();
        // XDG_RUNTIME_DIR is set before the application object is made, so everything created
        // later, child processes included, sees the private folder.
        qputenv("XDG_RUNTIME_DIR", folder->path().toLocal8Bit());
        app = std::make_unique<QCoreApplication>(argc, argv);
    }

    void TearDown() override
    {
        // The application is destroyed before the folder it was pointed at.
        app.reset();
        folder.reset();
    }

    std::unique_ptr<QTemporaryDir> folder;

private:
    // QCoreApplication keeps references to argc and argv, so they live here as long as the
    // application does; name holds the 8 characters of ddetests plus the zero.
    int argc = 1;
    char name[9] = "ddetests";
    char *argv[2] = {name, nullptr};
    std::unique_ptr<QCoreApplication> app;
};

// gtest owns the environment; the returned pointer lets testRuntimeFolder reach the folder.
DdeTestEnvironment *environment = static_cast<DdeTestEnvironment *>(
    testing::AddGlobalTestEnvironment(new DdeTestEnvironment));

// Callbacks name no instance; each conversation leads to the client that made it.
QList<ClientInstance *> liveClients;

// Searches every live client in turn and returns null for a conversation that no live client
// recorded from connect.
ClientInstance *clientOf(HCONV conversation)
{
    for (ClientInstance *client : liveClients) {
        if (client->conversations.contains(conversation))
            return client;
    }
    return nullptr;
}

} // namespace

QByteArray testRuntimeFolder()
{
    return environment->folder->path().toLocal8Bit();
}

QList<QByteArray> onThreadsAtOnce(int count, const std::function<QByteArray()> &work, int timeoutMs)
{
    QSemaphore gate;
    QMutex resultsLock;
    QList<QByteArray> results;
    std::vector<std::unique_ptr<QThread>> threads;
    for (int i = 0; i < count; ++i) {
        threads.emplace_back(QThread::create([&] {
            // Every thread blocks here right after starting, so none begins work until all count
            // threads exist; release(count) below then lets them all go together.
            gate.acquire();
            const QByteArray result = work();
            const QMutexLocker locker(&resultsLock);
            results.append(result);
        }));
        threads.back()->start();
    }
    gate.release(count);
    // One deadline serves every wait, so timeoutMs bounds the whole wait, not each thread.
    const QDeadlineTimer deadline(timeoutMs);
    for (const auto &thread : threads)
        thread->wait(deadline);
    // Threads still at work would outlive what they use: the test run cannot go on.
    for (const auto &thread : threads) {
        // The threads capture gate, lock, results and work by reference, so a thread still running
        // past the deadline would outlive them.
        if (thread->isRunning())
            qFatal("a thread did not end in time");
    }
    // Results come in the order the threads finished.
    return results;
}

bool spinUntil(const std::function<bool()> &done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // done is checked before the deadline on every round, so a condition that holds at the moment
    // of expiry still returns true.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // Events are processed for up to 20 ms per round.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

ServerProcess::ServerProcess(const QByteArray &service)
    : service(service)
{
    // Only stdout is captured; the server's stderr goes straight to the test's stderr.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

ServerProcess::~ServerProcess()
{
    kill();
}

bool ServerProcess::start()
{
    process.start(QStringLiteral(DDE_TEST_SERVER), {QString::fromLatin1(service)});
    // Allows up to 10 s to start, then the default 60 s for the ready line.
    return process.waitForStarted(10000) && waitForLine("ready");
}

void ServerProcess::readLines()
{
    while (process.waitForReadyRead(0)) {
    }
    pending.append(process.readAllStandardOutput());
    int end;
    // Complete lines move to seen, and a partial one stays in pending: "ready\nCON" gives the line
    // "ready" and keeps "CON".
    while ((end = pending.indexOf('\n')) >= 0) {
        seen.append(pending.left(end));
        pending.remove(0, end + 1);
    }
}

bool ServerProcess::waitForLine(const QByteArray &line, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        readLines();
        // Lines are matched whole against every line seen so far, so a line printed before the
        // call also counts.
        if (seen.contains(line))
            return true;
        // A server that has exited fails at once instead of waiting out the deadline; its last
        // output was already read above.
        if (deadline.hasExpired() || process.state() == QProcess::NotRunning)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        process.waitForReadyRead(20);
    }
}

int ServerProcess::count(const QByteArray &prefix)
{
    readLines();
    int found = 0;
    // Counts over all lines since the start, not only new ones.
    for (const QByteArray &line : seen)
        found += line.startsWith(prefix) ? 1 : 0;
    return found;
}

QList<QByteArray> ServerProcess::lines()
{
    readLines();
    return seen;
}

void ServerProcess::kill()
{
    // Killing is skipped when the process has already ended, so the destructor may follow an
    // explicit kill.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(10000);
    }
}

int ServerProcess::waitForExit(int timeoutMs)
{
    if (process.state() != QProcess::NotRunning)
        process.waitForFinished(timeoutMs);
    // A crash or a kill counts as failure, giving -1 just like a timeout.
    if (process.state() != QProcess::NotRunning || process.exitStatus() != QProcess::NormalExit)
        return -1;
    readLines();
    return process.exitCode();
}

ClientInstance::ClientInstance()
{
    // Joins liveClients so that the static callback can route this client's conversations back to
    // it.
    liveClients.append(this);
    EXPECT_EQ(DdeInitializeA(&id, callback, 0, 0), DMLERR_NO_ERROR);
}

ClientInstance::~ClientInstance()
{
    // Every string handle made through string() is freed here; until then handles accumulate, one
    // or two per transaction.
    for (HSZ handle : strings)
        DdeFreeStringHandle(id, handle);
    DdeUninitialize(id);
    liveClients.removeOne(this);
}

HSZ ClientInstance::string(const QByteArray &text)
{
    const HSZ handle = DdeCreateStringHandleA(id, text.constData(), CP_WINANSI);
    strings.append(handle);
    return handle;
}

HCONV ClientInstance::connect(const QByteArray &service, const QByteArray &topic)
{
    // Only successful conversations are recorded, so the callback ignores any other.
    const HCONV conversation = DdeConnect(id, string(service), string(topic), nullptr);
    if (conversation)
        conversations.append(conversation);
    return conversation;
}

QByteArray ClientInstance::request(HCONV conversation, const QByteArray &item, UINT format)
{
    // Waits up to 10 s. The answer is copied and its handle freed, so text answers come back with
    // their terminating zero, as textData("hello") expects.
    const HDDEDATA answer = DdeClientTransaction(nullptr, 0, conversation, string(item), format, XTYP_REQUEST, 10000, nullptr);
    if (!answer)
        return {};
    DWORD size = 0;
    const LPBYTE bytes = DdeAccessData(answer, &size);
    const QByteArray copy(reinterpret_cast<const char *>(bytes), int(size));
    DdeUnaccessData(answer);
    DdeFreeDataHandle(answer);
    return copy;
}

bool ClientInstance::poke(HCONV conversation, const QByteArray &item, const QByteArray &bytes, UINT format)
{
    // The bytes go out exactly as given, with no zero added, unlike execute.
    return DdeClientTransaction(reinterpret_cast<const BYTE *>(bytes.constData()), DWORD(bytes.size()), conversation,
                                string(item), format, XTYP_POKE, 10000, nullptr)
        != nullptr;
}

bool ClientInstance::execute(HCONV conversation, const QByteArray &command)
{
    const QByteArray bytes = textData(command);
    // The command carries its terminating zero and names no item or format.
    return DdeClientTransaction(reinterpret_cast<const BYTE *>(bytes.constData()), DWORD(bytes.size()), conversation,
                                nullptr, 0, XTYP_EXECUTE, 10000, nullptr)
        != nullptr;
}

bool ClientInstance::advise(HCONV conversation, const QByteArray &item, UINT type, UINT format)
{
    // The type parameter selects the advise transaction, for example XTYP_ADVSTART to start a
    // loop.
    return DdeClientTransaction(nullptr, 0, conversation, string(item), format, type, 10000, nullptr) != nullptr;
}

HDDEDATA ClientInstance::callback(UINT type, UINT, HCONV conversation, HSZ, HSZ item, HDDEDATA data, ULONG_PTR,
                                  ULONG_PTR)
{
    ClientInstance *client = clientOf(conversation);
    if (!client)
        return nullptr;
    if (type == XTYP_DISCONNECT) {
        client->disconnected.append(conversation);
        return nullptr;
    }
    if (type != XTYP_ADVDATA)
        return nullptr;
    char name[DDE_MAX_STRING + 1];
    // The item name is read into a buffer of DDE_MAX_STRING plus the zero.
    const DWORD length = DdeQueryStringA(client->id, item, name, sizeof name, CP_WINANSI);
    DWORD size = 0;
    const LPBYTE bytes = DdeAccessData(data, &size);
    // The text is cut at its first zero, so data "3\0" is stored as "3".
    client->advises.append({conversation, QByteArray(name, int(length)),
                             QByteArray(reinterpret_cast<const char *>(bytes), int(size)).split('\0').first()});
    DdeUnaccessData(data);
    // Every advise delivery that was recorded is acknowledged positively.
    return reinterpret_cast<HDDEDATA>(quintptr(DDE_FACK));
}

QByteArray textData(const QByteArray &text)
{
    QByteArray bytes = text;
    // "hello" becomes 6 bytes.
    bytes.append('\0');
    return bytes;
}
