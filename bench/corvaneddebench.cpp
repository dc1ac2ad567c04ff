/*
 * stampedStep runs at every communication point, writes a nanosecond stamp for that point into
 * pointStamps and then passes the call on to ddeUpdateCallback. BenchClient is started through
 * startClient, registered with qAddPreRoutine, so it starts once the application object exists. It
 * measures everything over DDE from its own thread and ends by sending an "exit" command. Its
 * advise callback pairs each arrival with the stamp of its point, so a point's stamp has to be
 * written before the host publishes that point's value. main waits for the client thread and then
 * prints medians and 95th percentiles.
 */
#include "dde.h"
#include "kwdll.h"
#include "simulation.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

// The DDE service of a corvane run paced at 100 communication points a second,
// seen from a client on a thread of its own in the same process: request round
// trips of a special item and of a model variable, and the latency of advises
// from the communication point that produced a value to its arrival.
namespace {

using Clock = std::chrono::steady_clock;

// Seconds per communication point; it must match the "-interval 0.01" that main passes, because
// pointOf turns run times into point numbers with it.
constexpr double interval = 0.01;
constexpr int requestRounds = 2000;
constexpr int adviseListenMs = 5000;
constexpr int connectLimitMs = 30000;
// Room for 1048576 points, which is about 10485 s at 100 points a second; later points get no
// stamp, and their advises are dropped.
constexpr std::size_t maxPoints = 1 << 20;

// Written on the run's thread and read in the client's callback, hence atomic; static storage
// starts at zero, and zero means the point was never stamped.
std::array<std::atomic<std::int64_t>, maxPoints> pointStamps;

std::int64_t nowNs()
{
    // steady_clock, so stamps taken on different threads can be subtracted.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

std::size_t pointOf(double time)
{
    // Rounds rather than truncates: a time of 0.0299999 gives 2.99999 and so point 3, not 2.
    return std::size_t(std::llround(time / interval));
}

// Stamps each communication point before the host sees it.
void stampedStep(double *time, double *v0, double *v5, double *v1, double *v6, double *v2, double *v4, double *v3,
                 int *stopFlag)
{
    const std::size_t point = pointOf(*time);
    if (point < maxPoints)
        pointStamps[point].store(nowNs());
    // The stamp is taken before the host handles the point, so any advise the point causes arrives
    // after it.
    ddeUpdateCallback(time, v0, v5, v1, v6, v2, v4, v3, stopFlag);
}

double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    // Takes the element at floor(fraction * (n - 1)); for 2000 trips, p95 is index floor(1899.05)
    // = 1899. An empty vector gives 0.
    return values.empty() ? 0 : values[std::size_t(fraction * double(values.size() - 1))];
}

class BenchClient : public QThread
{
public:
    void run() override
    {
        DdeInitializeA(&id, callback, 0, 0);
        const HSZ service = DdeCreateStringHandleA(id, "corvane", CP_WINANSI);
        const HSZ topic = DdeCreateStringHandleA(id, "bench", CP_WINANSI);
        HCONV conversation = nullptr;
        // The run may not have registered its service when this thread starts, so the client
        // retries every 50 ms, up to 600 times within connectLimitMs.
        for (int waited = 0; !conversation && waited < connectLimitMs; waited += 50) {
            conversation = DdeConnect(id, service, topic, nullptr);
            if (!conversation)
                QThread::msleep(50);
        }
        if (conversation) {
            timeRequests(conversation, "time_", specialTrips);
            timeRequests(conversation, "oscillator.x", variableTrips);
            listenToAdvises(conversation);
            const char exitCommand[] = "exit";
            // sizeof counts the terminating NUL, so 5 bytes are sent.
            DdeClientTransaction(reinterpret_cast<const BYTE *>(exitCommand), sizeof exitCommand, conversation,
                                 nullptr, CF_TEXT, XTYP_EXECUTE, 5000, nullptr);
            DdeDisconnect(conversation);
        }
        DdeFreeStringHandle(id, service);
        DdeFreeStringHandle(id, topic);
        DdeUninitialize(id);
    }

    std::vector<double> specialTrips;
    std::vector<double> variableTrips;
    // Static because the DDE callback is static and gets no pointer to the client.
    static std::vector<double> adviseLatencies;
    static int failedRequests;

private:
    void timeRequests(HCONV conversation, const char *name, std::vector<double> &trips)
    {
        const HSZ item = DdeCreateStringHandleA(id, name, CP_WINANSI);
        for (int i = 0; i < requestRounds; ++i) {
            const auto start = Clock::now();
            const HDDEDATA data =
                DdeClientTransaction(nullptr, 0, conversation, item, CF_TEXT, XTYP_REQUEST, 5000, nullptr);
            // The time is kept even when no data came back; such rounds are also counted in
            // failedRequests.
            trips.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            if (!data)
                ++failedRequests;
            DdeFreeDataHandle(data);
        }
        DdeFreeStringHandle(id, item);
    }

    void listenToAdvises(HCONV conversation)
    {
        const HSZ item = DdeCreateStringHandleA(id, "time_", CP_WINANSI);
        DdeClientTransaction(nullptr, 0, conversation, item, CF_TEXT, XTYP_ADVSTART, 5000, nullptr);
        QEventLoop loop;
        // The local event loop keeps this thread handling events for adviseListenMs while advises
        // arrive.
        QTimer::singleShot(adviseListenMs, &loop, &QEventLoop::quit);
        loop.exec();
        DdeClientTransaction(nullptr, 0, conversation, item, CF_TEXT, XTYP_ADVSTOP, 5000, nullptr);
        DdeFreeStringHandle(id, item);
    }

    static HDDEDATA callback(UINT type, UINT, HCONV, HSZ, HSZ, HDDEDATA data, ULONG_PTR, ULONG_PTR)
    {
        if (type != XTYP_ADVDATA)
            return nullptr;
        const std::int64_t arrived = nowNs();
        DWORD size = 0;
        const LPBYTE bytes = DdeAccessData(data, &size);
        // A missing data pointer gives -1, which the check below rejects.
        const double time = bytes ? std::atof(reinterpret_cast<const char *>(bytes)) : -1;
        DdeUnaccessData(data);
        // The host takes over a point's time after its update cycle, so the
        // time_ advised at a point is that of the point before.
        const std::size_t point = pointOf(time) + 1;
        // A zero stamp means the point was never stamped, so the sample is skipped instead of
        // giving a huge latency.
        if (time >= 0 && point < maxPoints && pointStamps[point].load())
            adviseLatencies.push_back(double(arrived - pointStamps[point].load()) / 1e6);
        // Acknowledges the advise to the server.
        return reinterpret_cast<HDDEDATA>(ULONG_PTR(DDE_FACK));
    }

    DWORD id = 0;
};

std::vector<double> BenchClient::adviseLatencies;
int BenchClient::failedRequests = 0;
BenchClient *client = nullptr;

void startClient()
{
    // A global pointer is used because qAddPreRoutine takes a plain function with no arguments.
    client->start();
}

void printFigures(const char *what, const std::vector<double> &values, const char *goal)
{
    std::printf("%-52s median %7.3f ms  p95 %7.3f ms  (%zu samples; goal: %s)\n", what, percentile(values, 0.5),
                percentile(values, 0.95), values.size(), goal);
}

} // namespace

int main()
{
    // runtime becomes XDG_RUNTIME_DIR and work the current folder for the run; both are removed
    // when main returns.
    QTemporaryDir runtime;
    QTemporaryDir work;
    if (!runtime.isValid() || !work.isValid())
        return 2;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("CORVANEREALTIME", "");
    for (const char *name : {"CORVANEGUI", "CORVANENODDE", "CORVANELOGDDE"})
        qunsetenv(name);
    QDir::setCurrent(work.path());

    BenchClient benchClient;
    client = &benchClient;
    // Must come before startApplication so that the run's first point is already stamped.
    setDdeUpdateFunction(stampedStep);
    qAddPreRoutine(startClient);
    char program[] = "corvane";
    char stop[] = "-stop";
    char stopTime[] = "100000";
    char intervalOption[] = "-interval";
    char intervalValue[] = "0.01";
    char *arguments[] = {program, stop, stopTime, intervalOption, intervalValue, nullptr};
    // argc is 5; the trailing nullptr only ends the array.
    startApplication(5, arguments);
    // The client's vectors may be read only after its thread has finished.
    benchClient.wait();

    std::printf("corvane DDE service, run paced at 100 communication points/s\n");
    printFigures("request round trip, special item time_", benchClient.specialTrips, "median <= 1 ms");
    printFigures("request round trip, model variable oscillator.x", benchClient.variableTrips, "median <= 1 ms");
    printFigures("advise latency, communication point to client", BenchClient::adviseLatencies, "p95 <= 20 ms");
    if (BenchClient::failedRequests)
        std::printf("failed requests: %d\n", BenchClient::failedRequests);
    return 0;
}
