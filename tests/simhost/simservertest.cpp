/*
 * Exercises SimServer on top of SimulationTest. ServerTest starts the sample model paused inside a
 * temporary working directory, so the log file lands there, and the tests then drive the server's
 * methods directly. ServerWrite checks a table of writes by name and what valueAsString reports
 * afterwards; two further tests cover request tags and the log file's exact lines. DdeCallbackTest
 * also starts the DDE transport with a private XDG_RUNTIME_DIR and calls the static transaction
 * callback itself, checking which transactions a posted stop still answers.
 */
#include "caselabel.h"
#include "ddeserver.h"
#include "simserver.h"
#include "simulationfixture.h"
#include "threaddatafields.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <string>

// The server core against a paused run of the sample model, without a window
// and without its transport started.
namespace {

class ServerTest : public SimulationTest
{
protected:
    // The working directory changes before the server can open ddelog.txt. The final wait holds
    // until a variable reads by name, so each test starts with the model's values available.
    void SetUp() override
    {
        SimulationTest::SetUp();
        ASSERT_TRUE(workDir.isValid());
        previousDir = QDir::currentPath();
        QDir::setCurrent(workDir.path());
        server = SimServer::instance();
        registerRuntimeCallbacks();
        setArguments({"-stop", "1000", "-interval", "0.01"});
        simulation->play(true);
        simulation->waitForThreadData();
        double x = 0;
        ASSERT_TRUE(waitUntil([&] { return simulation->getValueByName(QStringLiteral("oscillator.x"), x); }));
    }

    void TearDown() override
    {
        // The base teardown stops and shuts down the run first; only then is the earlier working
        // directory restored.
        SimulationTest::TearDown();
        QDir::setCurrent(previousDir);
    }

    QStringList logLines() const
    {
        // The log is opened relative to the working directory SetUp chose, so it is looked for in
        // workDir.
        QFile log(workDir.filePath(QStringLiteral("ddelog.txt")));
        if (!log.open(QIODevice::ReadOnly))
            return {QStringLiteral("<none>")};
        return QString::fromLocal8Bit(log.readAll()).split(QLatin1Char('\n'));
    }

    SimServer *server = nullptr;
    QTemporaryDir workDir;
    QString previousDir;
};

struct WriteCase
{
    std::string label;
    const char *name;
    const char *text;
    bool accepted;
    // What valueAsString returns after the attempt: the written text on success, the model's
    // current value on refusal, and empty for an unknown name.
    const char *readBack;
};

class ServerWrite : public ServerTest, public testing::WithParamInterface<WriteCase>
{
};

TEST_P(ServerWrite, AcceptsOrRefusesAndReadsBackTheWaitingValue)
{
    const WriteCase &c = GetParam();
    const QString name = QString::fromLatin1(c.name);
    EXPECT_EQ(server->setValueByName(name, QString::fromLatin1(c.text), 0), c.accepted);
    EXPECT_EQ(server->valueAsString(name).toStdString(), c.readBack);
}

// A refused value leaves oscillator.x0 reading 1. Space around a number is trimmed, so " 3\n"
// reads back as 3, while a decimal comma is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, ServerWrite,
    testing::Values(WriteCase{"Parameter", "oscillator.x0", "2.5", true, "2.5"},
                    WriteCase{"SurroundingSpace", "oscillator.x0", " 3\n", true, "3"},
                    WriteCase{"StateWithSign", "oscillator.depth", "0.125", true, "0.125"},
                    WriteCase{"Auxiliary", "oscillator.energy", "7", true, "7"},
                    WriteCase{"NotANumber", "oscillator.x0", "abc", false, "1"},
                    WriteCase{"NaNText", "oscillator.x0", "nan", false, "1"},
                    WriteCase{"Overflow", "oscillator.x0", "1e999", false, "1"},
                    WriteCase{"DecimalComma", "oscillator.x0", "1,5", false, "1"},
                    WriteCase{"UnknownName", "nosuch", "1", false, ""},
                    WriteCase{"Derivative", "der(oscillator.x)", "1", false, "0"},
                    WriteCase{"AbsoluteTolerance", "abstol_", "0.5", true, "0.5"},
                    WriteCase{"NegativeAbsoluteTolerance", "abstol_", "-1", false, "0"},
                    WriteCase{"RelativeToleranceOfTwo", "reltol_", "2", true, "2"},
                    WriteCase{"TimeIsReadOnly", "time_", "1", false, "0"},
                    WriteCase{"StatusAtTimeZeroWhilePaused", "status_", "1", false, "111"},
                    WriteCase{"CaseMatters", "TIME_", "1", false, ""}),
    CaseLabel());

TEST_F(ServerTest, TheLastOfTwoWritesIsAppliedAtTheNextParameterUpdateWithItsTag)
{
    void *threadData = corvaneGetThreadData();
    ASSERT_TRUE(threadData);
    // Clears the flag so the checks below see only what these requests set.
    threaddatafields::setRequestFlag(threadData, 0);
    server->applyRequest("tscale_=2");
    EXPECT_EQ(threaddatafields::requestFlag(threadData), 0) << "no set and no semicolon";
    // The space before the semicolon keeps 5 as the first value. Both sets are accepted, and the
    // higher tag, 9, is kept.
    server->applyRequest("set 3l oscillator.x0 5 ;set 9l oscillator.zeta 0.5");
    EXPECT_EQ(threaddatafields::requestFlag(threadData), 1);
    EXPECT_EQ(server->highestAcceptedTag(), 9u);
    // A later write with a lower tag still replaces the waiting value of x0, but it does not lower
    // the highest accepted tag.
    server->applyRequest("set 4l oscillator.x0 6");
    EXPECT_EQ(server->highestAcceptedTag(), 9u) << "never lowered";
    EXPECT_EQ(server->valueAsString(QStringLiteral("oscillator.x0")), QStringLiteral("6"));
    EXPECT_TRUE(server->hasPendingUpdates());

    // Running applies the waiting updates. Once none remain, the applied tag is at least 9 and
    // valueAsString reads the model's values.
    simulation->play(false);
    ASSERT_TRUE(waitUntil([&] { return !server->hasPendingUpdates(); }));
    EXPECT_GE(threaddatafields::appliedTag(threadData), 9u);
    EXPECT_EQ(server->valueAsString(QStringLiteral("oscillator.x0")), QStringLiteral("6")) << "from the model now";
    EXPECT_EQ(server->valueAsString(QStringLiteral("oscillator.zeta")), QStringLiteral("0.5"));
}

TEST_F(ServerTest, TheLogFileKeepsEveryLineCutAndLiteral)
{
    ASSERT_TRUE(server->setLogging(true));
    // A 300-character message appears cut to 255 characters in the file.
    server->logMessage(SimServer::LogWarning, "%s", std::string(300, 'w').c_str());
    // Format specifiers in a request are written literally, and the trailing CR LF does not reach
    // the line.
    server->applyRequest("%s%n%x\r\n");
    server->applyRequest("set 1l nosuch 1.5");
    EXPECT_TRUE(server->executeCommand(QStringLiteral("logoff")));
    // Logged while logging is off, so it must not reach the file.
    server->logMessage(SimServer::LogInformation, "not in the file");
    EXPECT_TRUE(server->executeCommand(QStringLiteral("logon")));
    // Commands match exactly: a capital letter or a trailing space makes the command refused.
    EXPECT_FALSE(server->executeCommand(QStringLiteral("Logon")));
    EXPECT_FALSE(server->executeCommand(QStringLiteral("logon ")));
    // Writes the closing line, closes the file and turns logging off.
    server->cleanup();
    EXPECT_FALSE(server->logging());

    const QStringList lines = logLines();
    // Ten pieces: eight logged lines, one empty line, and the empty piece the split leaves after
    // the final line end.
    ASSERT_EQ(lines.size(), 10) << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("T=0.00 Log file opened ")));
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(", Corvane DDE 2.00")));
    EXPECT_EQ(lines[1], QStringLiteral("T=0.00 Warning: ") + QString(255, QLatin1Char('w')));
    EXPECT_EQ(lines[2], QStringLiteral("T=0.00 Request: %s%n%x"));
    EXPECT_EQ(lines[3], QStringLiteral("T=0.00 Request: set 1l nosuch 1.5"));
    EXPECT_EQ(lines[4], QStringLiteral("T=0.00 Warning: Setting nosuch = 1.5 failed"));
    EXPECT_EQ(lines[5], QStringLiteral("T=0.00 Log disabled"));
    EXPECT_EQ(lines[6], QStringLiteral("T=0.00 Log enabled")) << "logon appends to the open file";
    EXPECT_EQ(lines[7], QStringLiteral("T=0.00 Log file closed"));
    EXPECT_EQ(lines[8], QString()) << "an empty line follows";
    EXPECT_EQ(lines[9], QString()) << "the file ends with a line end";
}

// The transaction callback of a started server, called as the DDE layer calls it.
class DdeCallbackTest : public ServerTest
{
protected:
    // The runtime directory is set before the server starts, so whatever the transport creates
    // there stays in a temporary directory.
    void SetUp() override
    {
        ASSERT_TRUE(runtimeDir.isValid());
        setenv("XDG_RUNTIME_DIR", runtimeDir.path().toLocal8Bit().constData(), 1);
        // Stops here if the base setup failed, instead of starting the transport on a
        // half-prepared server.
        ASSERT_NO_FATAL_FAILURE(ServerTest::SetUp());
        dde = static_cast<DDEServer *>(server);
        server->startOnce();
        ASSERT_NE(dde->instanceId(), 0u);
        // String handle for the item time_, used by every call below and freed in TearDown.
        item = DdeCreateStringHandleA(dde->instanceId(), "time_", CP_WINANSI);
        ASSERT_TRUE(item);
    }

    void TearDown() override
    {
        DdeFreeStringHandle(dde->instanceId(), item);
        server->requestShutdown(true);
        ServerTest::TearDown();
    }

    HDDEDATA call(UINT type, ULONG_PTR data1 = 0)
    {
        // Fills only the type, CF_TEXT, the item and data1; every other argument is null or 0.
        return DDEServer::ddeCallback(type, CF_TEXT, nullptr, nullptr, item, nullptr, data1, 0);
    }

    QByteArray requested()
    {
        const HDDEDATA data = call(XTYP_REQUEST);
        if (!data)
            return "<none>";
        DWORD size = 0;
        const LPBYTE bytes = DdeAccessData(data, &size);
        const QByteArray text(reinterpret_cast<const char *>(bytes), int(size));
        DdeUnaccessData(data);
        DdeFreeDataHandle(data);
        return text;
    }

    QTemporaryDir runtimeDir;
    DDEServer *dde = nullptr;
    HSZ item = nullptr;
};

TEST_F(DdeCallbackTest, APostedStopRefusesChangingTransactionsButNotConnectsAndAdviseStops)
{
    const HDDEDATA yes = reinterpret_cast<HDDEDATA>(ULONG_PTR(TRUE));
    // At time 0 the item answers "0" followed by its terminating zero, two bytes in all.
    EXPECT_EQ(requested(), QByteArray("0", 2)) << "text with its terminating zero";
    EXPECT_EQ(call(XTYP_ADVSTART), yes);
    EXPECT_TRUE(server->hasLinks());

    // A posted stop: requests, advise starts and advise requests get no answer, while connects
    // still succeed and an advise stop still removes the link.
    server->requestShutdown(false);
    EXPECT_EQ(requested(), QByteArray("<none>"));
    EXPECT_EQ(call(XTYP_ADVSTART), nullptr) << "FALSE";
    EXPECT_EQ(call(XTYP_ADVREQ), nullptr);
    EXPECT_EQ(call(XTYP_CONNECT), yes);
    call(XTYP_ADVSTOP);
    EXPECT_FALSE(server->hasLinks()) << "the one loop is stopped";

    server->requestShutdown(true);
    server->startOnce();
    // The new start has its own instance id, so the item handle is made again for it.
    item = DdeCreateStringHandleA(dde->instanceId(), "time_", CP_WINANSI);
    EXPECT_EQ(requested(), QByteArray("0", 2)) << "a new start serves again";
}

TEST_F(DdeCallbackTest, AdviseRequestsAnswerTheLinkedValueUnlessTheClientIsLate)
{
    EXPECT_EQ(call(XTYP_ADVREQ), nullptr) << "not linked";
    ASSERT_EQ(call(XTYP_ADVSTART), reinterpret_cast<HDDEDATA>(ULONG_PTR(TRUE)));
    // CADV_LATEACK in data1 marks the client as late, so the callback gives no data even though
    // the link exists.
    EXPECT_EQ(call(XTYP_ADVREQ, CADV_LATEACK), nullptr);
    const HDDEDATA data = call(XTYP_ADVREQ, 0);
    ASSERT_NE(data, nullptr);
    // A returned handle belongs to the caller, which frees it.
    DdeFreeDataHandle(data);
    EXPECT_EQ(call(0x00FF), nullptr) << "an unexpected type is only logged";
}

} // namespace
