/*
 * BenchServer registers the "ddebench" service on its own thread, answers requests and advise
 * requests with the current steady_clock tick count as text, and posts an advise every 10 ms. main
 * starts it, waits on its ready semaphore, then acts as the client on the main thread: 5000 timed
 * requests, then 3 s of advises, whose latency clientCallback computes from the stamp carried in
 * the data. The socket-pair figure is measured last, after the server has stopped, and the exit
 * status is 0 only when the round-trip, advise and sample-count targets are all met.
 */
#include "dde.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Request round trips and advise latency through the DDE layer between a
// server thread running its event loop and a client thread, against a bare
// socket-pair ping-pong of the same size. Advises are posted at 100 per second
// and carry the time of their posting.
namespace {

using Clock = std::chrono::steady_clock;

// The stamp is a steady_clock tick count from the same process; dividing by 1000 turns nanosecond
// ticks into microseconds.
double microsecondsSince(std::int64_t stamp)
{
    return double(Clock::now().time_since_epoch().count() - stamp) / 1000.0;
}

class BenchServer : public QThread
{
public:
    void run() override
    {
        DdeInitializeA(&id, callback, 0, 0);
        const HSZ service = DdeCreateStringHandleA(id, "ddebench", CP_WINANSI);
        item = DdeCreateStringHandleA(id, "time_", CP_WINANSI);
        DdeNameService(id, service, nullptr, DNS_REGISTER);
        QTimer poster;
        QObject::connect(&poster, &QTimer::timeout, [this] { DdePostAdvise(id, nullptr, item); });
        // 10 ms between posts gives the 100 advises a second that the 200-sample target depends
        // on.
        poster.start(10);
        // Released only after the name is registered, so the client's DdeConnect finds the
        // service.
        ready.release();
        exec();
        DdeFreeStringHandle(id, item);
        DdeFreeStringHandle(id, service);
        DdeUninitialize(id);
    }

    // Static, so it reaches the server through self, which main sets before start.
    static HDDEDATA callback(UINT type, UINT format, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR)
    {
        if (type == XTYP_CONNECT || type == XTYP_ADVSTART)
            return reinterpret_cast<HDDEDATA>(quintptr(TRUE));
        if (type != XTYP_REQUEST && type != XTYP_ADVREQ)
            return nullptr;
        const QByteArray text = QByteArray::number(qint64(Clock::now().time_since_epoch().count()));
        // Sends size + 1 bytes to include the NUL, so the client can read the text as a C string.
        return DdeCreateDataHandle(self->id, reinterpret_cast<const BYTE *>(text.constData()), DWORD(text.size() + 1),
                                   0, self->item, format, 0);
    }

    static BenchServer *self;
    QSemaphore ready;
    DWORD id = 0;
    HSZ item = nullptr;
};

BenchServer *BenchServer::self = nullptr;
std::vector<double> adviseLatencies;
DWORD clientId = 0;

HDDEDATA clientCallback(UINT type, UINT, HCONV, HSZ, HSZ, HDDEDATA data, ULONG_PTR, ULONG_PTR)
{
    // Runs on the main thread while it processes events; adviseLatencies is only touched from
    // there.
    if (type == XTYP_ADVDATA) {
        const QByteArray text(reinterpret_cast<const char *>(DdeAccessData(data, nullptr)));
        DdeUnaccessData(data);
        adviseLatencies.push_back(microsecondsSince(text.toLongLong()));
    }
    return nullptr;
}

double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[std::size_t(fraction * double(values.size() - 1))];
}

// The echo thread answers each 30-byte message with 40 bytes, for the same number of rounds; if
// socketpair fails the result is 0, and the printed ratio is then infinite.
double socketPairMedianMicroseconds(int rounds)
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return 0;
    char buffer[64] = {};
    std::thread echo([&] {
        char got[64];
        for (int i = 0; i < rounds; ++i) {
            if (::read(fds[1], got, sizeof got) <= 0 || ::write(fds[1], got, 40) != 40)
                return;
        }
    });
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        if (::write(fds[0], buffer, 30) != 30 || ::read(fds[0], buffer, sizeof buffer) <= 0)
            break;
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    echo.join();
    ::close(fds[0]);
    ::close(fds[1]);
    return percentile(times, 0.5);
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    QCoreApplication app(argc, argv);
    BenchServer server;
    BenchServer::self = &server;
    server.start();
    server.ready.acquire();

    DdeInitializeA(&clientId, clientCallback, 0, 0);
    const HSZ service = DdeCreateStringHandleA(clientId, "ddebench", CP_WINANSI);
    const HSZ item = DdeCreateStringHandleA(clientId, "time_", CP_WINANSI);
    // The item name "time_" also serves as the topic.
    const HCONV conversation = DdeConnect(clientId, service, item, nullptr);
    if (!conversation)
        return 2;

    const int rounds = 5000;
    std::vector<double> roundTrips;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        const HDDEDATA data = DdeClientTransaction(nullptr, 0, conversation, item, CF_TEXT, XTYP_REQUEST, 5000, nullptr);
        roundTrips.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        DdeFreeDataHandle(data);
    }

    DdeClientTransaction(nullptr, 0, conversation, item, CF_TEXT, XTYP_ADVSTART, 5000, nullptr);
    // 3 s at 100 advises a second should give about 300 advises, against the 200 the target
    // requires.
    const QDeadlineTimer adviseTime(3000);
    while (!adviseTime.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    DdeDisconnect(conversation);
    DdeFreeStringHandle(clientId, item);
    DdeFreeStringHandle(clientId, service);
    DdeUninitialize(clientId);
    // quit ends the server's exec, which then frees its handles before wait returns.
    server.quit();
    server.wait();

    const double roundTripMedian = percentile(roundTrips, 0.5);
    const double peerMedian = socketPairMedianMicroseconds(rounds);
    const double adviseP95 = percentile(adviseLatencies, 0.95);
    std::printf("%-46s %9.1f us | %-34s %9.1f us | ratio %.2f\n", "DDE request round trip, median", roundTripMedian,
                "socket-pair ping-pong, median", peerMedian, roundTripMedian / peerMedian);
    std::printf("DDE request round trip p95 %.1f us; advise latency at 100/s: %zu advises, median %.1f us, p95 %.1f us\n",
                percentile(roundTrips, 0.95), adviseLatencies.size(), percentile(adviseLatencies, 0.5), adviseP95);
    // Limits are in microseconds: 1000 is 1 ms and 20000 is 20 ms.
    const bool met = roundTripMedian <= 1000 && adviseP95 <= 20000 && adviseLatencies.size() >= 200;
    std::printf("  target: round trip median <= 1 ms, advise p95 <= 20 ms -> %s\n", met ? "met" : "MISSED");
    return met ? 0 : 1;
}
