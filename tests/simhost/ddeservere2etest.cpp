/*
 * Runs end-to-end tests of corvane's DDE service. Each test starts corvane through the Corvane
 * fixture with the switches it needs already in the shared environment, and waits in startHost
 * until a request for time_ succeeds. It then drives the service with separate runs of the DDE
 * command-line client (request, poke, advise, execute) and checks their exit codes and printed
 * text, the status file and ddelog.txt. Poke and advise cases come from tables run as
 * parameterised suites. TearDown asks a host that is still running to exit.
 */
#include "caselabel.h"
#include "corvaneprocess.h"
#include "qtprinters.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <cstring>
#include <pwd.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// corvane with the sample model in one process, the DDE command-line client
// in others.
namespace {

// Bound for every polling loop that waits on the service or on the run's clock; like
// generousWaitMs it is five minutes.
constexpr int serviceWaitMs = 300000;
// Advises wanted from an item that follows every change.
constexpr int changesWanted = 20;
// Used only through float, to build the XlTable reply expected for oscillator.omega, which reads
// back as text as 3.141592654.
constexpr double pi = 3.14159265358979323846;

// Outcome of one client run: exitCode is -1000 when the client did not end within generousWaitMs,
// and output is its standard output read as Latin-1 and trimmed.
struct ClientResult
{
    int exitCode;
    QString output;
};

class CorvaneDde : public Corvane
{
protected:
    // Reached with the host still running only when a test stopped early. The exit command asks it
    // to end, and finish then waits, checks for sanitizer reports and kills the host if it never
    // ends.
    void TearDown() override
    {
        if (host.state() != QProcess::NotRunning) {
            client({QStringLiteral("execute"), QStringLiteral("exit")});
            finish(host);
        }
    }

    // Options go before the service name, e.g. options {--topic, any topic} with {request, time_}
    // give "--topic any topic corvane request time_". The shared environment and working directory
    // let the client find the same runtime folder, and with it the socket, as the host.
    ClientResult client(QStringList arguments, const QStringList &options = {})
    {
        arguments.prepend(QStringLiteral("corvane"));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(workDir.path());
        process.start(QStringLiteral(DDECLIENT_PATH), options + arguments);
        if (!process.waitForFinished(generousWaitMs)) {
            process.kill();
            process.waitForFinished();
            return {-1000, {}};
        }
        return {process.exitCode(), QString::fromLatin1(process.readAllStandardOutput()).trimmed()};
    }

    // A failed request becomes "<refused N>" so that comparisons show the exit code; an unknown
    // item, which exits with 1, reads "<refused 1>".
    QString request(const QString &item, const QStringList &options = {})
    {
        const ClientResult result = client({QStringLiteral("request"), item}, options);
        return result.exitCode == 0 ? result.output : QStringLiteral("<refused %1>").arg(result.exitCode);
    }

    // Starts corvane and waits until its service answers.
    void startHost(const QStringList &arguments)
    {
        // start returns before the service exists, so the loop polls time_ every 100 ms until a
        // request succeeds.
        start(host, arguments);
        ASSERT_TRUE(host.waitForStarted(generousWaitMs));
        QElapsedTimer timer;
        timer.start();
        while (client({QStringLiteral("request"), QStringLiteral("time_")}).exitCode != 0) {
            ASSERT_LT(timer.elapsed(), serviceWaitMs) << "the service never started";
            // A host that has ended fails the wait at once instead of letting it poll for the full
            // five minutes.
            ASSERT_EQ(host.state(), QProcess::Running);
            QThread::msleep(100);
        }
    }

    QStringList logLines() const
    {
        return file(QStringLiteral("ddelog.txt")).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // The program under test, started through start or startHost and ended by finish or TearDown.
    QProcess host;
};

// A run that waits paused at time 0 until told to play.
const QStringList pausedRun{QStringLiteral("-stop"), QStringLiteral("1000"), QStringLiteral("-interval"),
                            QStringLiteral("0.01")};

// Every item is asked under the topic "any topic", so only the item name decides the answer; Time_
// is refused while time_ answers, so names are matched case for case.
TEST_F(CorvaneDde, AnswersEverySpecialItemAndTheModelsVariablesUnderAnyTopic)
{
    environment.insert(QStringLiteral("CORVANEGUI"), QString());
    ASSERT_NO_FATAL_FAILURE(startHost(pausedRun));
    struct Read
    {
        const char *item;
        const char *text;
    };
    for (const Read &r : {Read{"time_", "0"}, Read{"status_", "111"}, Read{"delayed_", "0"}, Read{"tscale_", "1"},
                          Read{"realtime_", "0"}, Read{"abstol_", "0"}, Read{"reltol_", "0"},
                          Read{"oscillator.x", "1"}, Read{"oscillator.depth", "-1"},
                          Read{"oscillator.omega", "3.141592654"}, Read{"nosuch", "<refused 1>"},
                          Read{"Time_", "<refused 1>"}}) {
        EXPECT_EQ(request(QString::fromLatin1(r.item), {QStringLiteral("--topic"), QStringLiteral("any topic")}),
                  QString::fromLatin1(r.text))
            << r.item;
    }
    // Names of 127 and of 200 characters are both refused as unknown, and the last request, made
    // without a topic, shows the service still answers after them.
    EXPECT_EQ(request(QString(127, QLatin1Char('n'))), QStringLiteral("<refused 1>"));
    EXPECT_EQ(request(QString(200, QLatin1Char('n'))), QStringLiteral("<refused 1>")) << "too long to be read whole";
    EXPECT_EQ(request(QStringLiteral("time_")), QStringLiteral("0"));
}

// Writes bytes that are no frame to the service's socket; false when it cannot.
bool sendGarbage(const QString &socketPath)
{
    // The zeroed address supplies the terminating zero of sun_path, which is why a path must be
    // shorter than the field, not just fit it.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = socketPath.toLocal8Bit();
    if (path.size() >= int(sizeof address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    // sizeof counts the literal's terminating zero, so nine bytes are written.
    const char garbage[] = "\xff\xff\xff\xff\x01\x02\x03\x04";
    const bool sent = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0
        && ::write(fd, garbage, sizeof garbage) == ssize_t(sizeof garbage);
    // Keeps the connection open for 300 ms so that the service reads the bytes before the socket
    // closes.
    QThread::msleep(300);
    ::close(fd);
    return sent;
}

// The status_ request after the bad bytes shows the service still serves. finish reports 255 for
// the exit code -1 that the fixture's header describes, and the log must carry the warning about
// the frame.
TEST_F(CorvaneDde, AMalformedFrameIsLoggedAndTheServiceGoesOn)
{
    environment.insert(QStringLiteral("CORVANEGUI"), QString());
    environment.insert(QStringLiteral("CORVANELOGDDE"), QString());
    ASSERT_NO_FATAL_FAILURE(startHost(pausedRun));
    // The service's socket lies at dde/corvane inside the runtime folder that XDG_RUNTIME_DIR
    // points to.
    EXPECT_TRUE(sendGarbage(runtimeDir.filePath(QStringLiteral("dde/corvane"))));
    EXPECT_EQ(request(QStringLiteral("status_")), QStringLiteral("111"));
    EXPECT_EQ(client({QStringLiteral("execute"), QStringLiteral("exit")}).exitCode, 0);
    EXPECT_EQ(finish(host), 255);
    EXPECT_TRUE(file(QStringLiteral("ddelog.txt")).contains(QStringLiteral(" Warning: XTYP_MONITOR: MF_ERRORS: 4007\n")))
        << file(QStringLiteral("ddelog.txt")).toStdString();
}

// One poke: the item and value to send, whether the service takes it (client exit 0) or refuses it
// (exit 1), and the text a request reads afterwards. When a poke is refused the old value reads
// back, e.g. "abc" leaves oscillator.x0 at 1.
struct PokeCase
{
    std::string label;
    const char *item;
    std::string value;
    bool accepted;
    const char *readBack;
};

class CorvaneDdePoke : public CorvaneDde, public testing::WithParamInterface<PokeCase>
{
};

TEST_P(CorvaneDdePoke, IsAcceptedOrRefusedAndReadsBack)
{
    const PokeCase &c = GetParam();
    environment.insert(QStringLiteral("CORVANEGUI"), QString());
    ASSERT_NO_FATAL_FAILURE(startHost(pausedRun));
    const QString item = QString::fromLatin1(c.item);
    // The client exits with 0 when the service takes the value and with 1 when it refuses it.
    EXPECT_EQ(client({QStringLiteral("poke"), item, QString::fromStdString(c.value)}).exitCode, c.accepted ? 0 : 1);
    EXPECT_EQ(request(item), QString::fromLatin1(c.readBack));
}

// The value-length limit lies between 127 and 128 bytes: "2" with 126 spaces is taken as 2 and one
// more space is refused. tscale_ takes only positive numbers, realtime_ takes 1 but not 0.5,
// abstol_ refuses -1, reltol_ takes 2 and time_ refuses any poke.
INSTANTIATE_TEST_SUITE_P(
    Table, CorvaneDdePoke,
    testing::Values(PokeCase{"Parameter", "oscillator.x0", "2.5", true, "2.5"},
                    PokeCase{"StateThroughItsSign", "oscillator.depth", "0.5", true, "0.5"},
                    PokeCase{"NotANumber", "oscillator.x0", "abc", false, "1"},
                    PokeCase{"UnknownVariable", "nosuch", "1", false, "<refused 1>"},
                    PokeCase{"ValueOf127Bytes", "oscillator.x0", "2" + std::string(126, ' '), true, "2"},
                    PokeCase{"ValueOf128BytesIsTooLong", "oscillator.x0", "2" + std::string(127, ' '), false, "1"},
                    PokeCase{"SlowdownFieldTakesAPositiveNumber", "tscale_", "2.5", true, "2.5"},
                    PokeCase{"SlowdownOfZero", "tscale_", "0", false, "1"},
                    PokeCase{"PacingOn", "realtime_", "1", true, "1"},
                    PokeCase{"PacingHalfOn", "realtime_", "0.5", false, "0"},
                    PokeCase{"NegativeAbsoluteTolerance", "abstol_", "-1", false, "0"},
                    PokeCase{"RelativeToleranceOfTwo", "reltol_", "2", true, "2"},
                    PokeCase{"TimeIsReadOnly", "time_", "5", false, "0"}),
    CaseLabel());

// Builds the XlTable reply as the client prints it: twelve fixed leading bytes, then the value's
// eight bytes little-endian at offsets 12 to 19, shown as hex pairs separated by spaces.
QString xlTableHex(double value)
{
    // The last eight bytes start as zero and qToLittleEndian overwrites all of them.
    unsigned char cell[20] = {0x10, 0, 4, 0, 1, 0, 1, 0, 1, 0, 8, 0};
    qToLittleEndian(value, cell + 12);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(cell), sizeof cell).toHex(' '));
}

TEST_F(CorvaneDde, SendsOneXlTableCellOfTheSinglePrecisionValue)
{
    environment.insert(QStringLiteral("CORVANEGUI"), QString());
    ASSERT_NO_FATAL_FAILURE(startHost(pausedRun));
    ASSERT_EQ(client({QStringLiteral("poke"), QStringLiteral("abstol_"), QStringLiteral("0.1")}).exitCode, 0);
    const QStringList xlTable{QStringLiteral("--format"), QStringLiteral("XlTable")};
    // 0.1 is rounded to float and widened back to double, so the expected cell holds a double with
    // float precision; the next check makes sure this differs from a plain double 0.1.
    EXPECT_EQ(request(QStringLiteral("abstol_"), xlTable), xlTableHex(double(0.1f)));
    EXPECT_NE(xlTableHex(double(0.1f)), xlTableHex(0.1)) << "the test tells single from double precision";
    EXPECT_EQ(request(QStringLiteral("oscillator.omega"), xlTable), xlTableHex(double(float(pi))));
    // A request for Rich Text Format is refused with exit 1.
    EXPECT_EQ(request(QStringLiteral("time_"), {QStringLiteral("--format"), QStringLiteral("Rich Text Format")}),
              QStringLiteral("<refused 1>"));
}

// tolerance names the setting poked (reltol_ or abstol_) with toleranceValue before listening.
// heldBack says whether item should send only its first value while the run goes on.
struct AdviseCase
{
    std::string label;
    const char *tolerance;
    const char *toleranceValue;
    const char *item;
    bool heldBack;
};

class CorvaneDdeAdvise : public CorvaneDde, public testing::WithParamInterface<AdviseCase>
{
};

// How many advises come in a time span depends on the machine's load, so an
// item that follows every change must bring a run of changed values, however
// long that takes, and an item held back nothing after its first value while
// the run goes on. Below 1 the absolute tolerance governs the time, so the
// client listens only once the time has passed 1.
TEST_P(CorvaneDdeAdvise, SendsChangesBeyondTheThresholds)
{
    const AdviseCase &c = GetParam();
    environment.insert(QStringLiteral("CORVANEREALTIME"), QString());
    ASSERT_NO_FATAL_FAILURE(startHost(pausedRun));
    QElapsedTimer timer;
    timer.start();
    // Waits until time_ has passed 1, the point the test's comment gives for the absolute
    // tolerance ceasing to govern the time.
    while (request(QStringLiteral("time_")).toDouble() <= 1) {
        ASSERT_LT(timer.elapsed(), serviceWaitMs) << "the run never passed time 1";
        QThread::msleep(50);
    }
    ASSERT_EQ(client({QStringLiteral("poke"), QString::fromLatin1(c.tolerance), QString::fromLatin1(c.toleranceValue)})
                  .exitCode,
              0);
    const QString item = QString::fromLatin1(c.item);
    // The listener runs in its own process so that the test can read its lines while it runs. When
    // the item is held back it asks for two lines, so a second line that never comes keeps it
    // running; otherwise it asks for changesWanted and ends once it has them.
    QProcess listener;
    listener.setProcessEnvironment(environment);
    listener.start(QStringLiteral(DDECLIENT_PATH),
                   {QStringLiteral("corvane"), QStringLiteral("advise"), item, QStringLiteral("--count"),
                    QString::number(c.heldBack ? 2 : changesWanted)});
    ASSERT_TRUE(listener.waitForStarted(generousWaitMs));
    QByteArray output;
    // Appends whatever output has arrived and counts the newlines. Each call drains the pipe, so
    // it is called again once the listener has ended to pick up the rest.
    const auto lineCount = [&] {
        output += listener.readAllStandardOutput();
        return output.count('\n');
    };
    // Ends on the first line or once waitForReadyRead gives up; the check after it tells which.
    while (lineCount() < 1 && listener.waitForReadyRead(generousWaitMs)) {
    }
    ASSERT_GE(lineCount(), 1) << "no first value";
    if (c.heldBack) {
        const double firstTime = request(QStringLiteral("time_")).toDouble();
        // Once a second has passed on the run's clock a change would have come.
        timer.restart();
        // Polls until the run's clock stands one second beyond the time of the first value. A
        // listener that ends early has received its second line, which the check below catches.
        while (request(QStringLiteral("time_")).toDouble() < firstTime + 1 && listener.state() == QProcess::Running) {
            ASSERT_LT(timer.elapsed(), serviceWaitMs) << "the run stood still";
            QThread::msleep(50);
        }
        // Still running here means the listener holds only its first line.
        EXPECT_EQ(listener.state(), QProcess::Running) << output.toStdString();
        listener.kill();
    } else {
        EXPECT_TRUE(listener.waitForFinished(generousWaitMs));
        EXPECT_EQ(listener.exitCode(), 0);
    }
    // Makes sure the listener, killed or finished, has ended before the final read of its output.
    listener.waitForFinished(generousWaitMs);
    lineCount();
    const QStringList lines = QString::fromLatin1(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // A held-back item gives exactly one line and any other exactly 20.
    EXPECT_EQ(lines.size(), c.heldBack ? 1 : changesWanted) << output.toStdString();
    for (int i = 0; i < lines.size(); ++i) {
        // Each line starts with the item name and a space, and no line repeats the one before,
        // since only changes are sent.
        EXPECT_TRUE(lines[i].startsWith(item + QLatin1Char(' '))) << lines[i].toStdString();
        if (i > 0) {
            EXPECT_NE(lines[i], lines[i - 1]) << "only changes are sent";
        }
    }
}

// With reltol_ 0 time_ sends every change and with 1 it is held back. abstol_ 10 holds
// oscillator.x back, but time_ past 1 still sends every change under it.
INSTANTIATE_TEST_SUITE_P(
    Table, CorvaneDdeAdvise,
    testing::Values(AdviseCase{"EveryChangeOfTheTime", "reltol_", "0", "time_", false},
                    AdviseCase{"RelativeToleranceHoldsTheTimeBack", "reltol_", "1", "time_", true},
                    AdviseCase{"EveryChangeOfASmallVariable", "abstol_", "0", "oscillator.x", false},
                    AdviseCase{"AbsoluteToleranceHoldsASmallVariableBack", "abstol_", "10", "oscillator.x", true},
                    AdviseCase{"AbsoluteToleranceDoesNotGovernLargeValues", "abstol_", "10", "time_", false}),
    CaseLabel());

// The log is not flushed per line: it is read once the program has ended.
TEST_F(CorvaneDde, CountsTheAdviseLoopsOfAnItemAndRefusesUnknownOnes)
{
    environment.insert(QStringLiteral("CORVANELOGDDE"), QString());
    environment.insert(QStringLiteral("CORVANEREALTIME"), QString());
    ASSERT_NO_FATAL_FAILURE(startHost(pausedRun));
    // The longer loop is linked once it has its first value, and outlasts
    // the shorter one by far more than a loaded machine takes to run it.
    QProcess longer;
    longer.setProcessEnvironment(environment);
    longer.start(QStringLiteral(DDECLIENT_PATH), {QStringLiteral("corvane"), QStringLiteral("advise"),
                                                  QStringLiteral("time_"), QStringLiteral("--duration"),
                                                  QStringLiteral("15000")});
    ASSERT_TRUE(longer.waitForStarted(generousWaitMs));
    // The first value shows that the longer loop is linked before the shorter one starts, which
    // fixes the order of the Linked lines in the log.
    ASSERT_TRUE(longer.waitForReadyRead(generousWaitMs)) << "the longer loop got no first value";
    // The shorter loop lasts 1000 ms and so starts and ends inside the longer loop's 15000 ms.
    EXPECT_EQ(client({QStringLiteral("advise"), QStringLiteral("time_"), QStringLiteral("--duration"),
                      QStringLiteral("1000")})
                  .exitCode,
              0);
    EXPECT_TRUE(longer.waitForFinished(generousWaitMs));
    EXPECT_EQ(longer.exitCode(), 0);
    // An advise on an unknown item is refused with exit 1.
    EXPECT_EQ(client({QStringLiteral("advise"), QStringLiteral("nosuch"), QStringLiteral("--count"), QStringLiteral("1")})
                  .exitCode,
              1);
    EXPECT_EQ(client({QStringLiteral("execute"), QStringLiteral("exit")}).exitCode, 0);
    EXPECT_EQ(finish(host), 255);
    const QStringList lines = logLines();
    // Index of the first line that ends with text, or -1. Because the match is at the end, "
    // Linked: time_" does not match the line " Linked: time_ (2)".
    const auto position = [&lines](const char *text) {
        for (int i = 0; i < lines.size(); ++i) {
            if (lines[i].endsWith(QString::fromLatin1(text)))
                return i;
        }
        return -1;
    };
    // Expected order: the first link, the second link counted as (2), the first unlink leaving (1)
    // and the last leaving (0).
    const int first = position(" Linked: time_");
    const int second = position(" Linked: time_ (2)");
    const int firstStop = position(" Unlinked: time_ (1)");
    const int lastStop = position(" Unlinked: time_ (0)");
    EXPECT_TRUE(first >= 0 && first < second && second < firstStop && firstStop < lastStop)
        << lines.join(QLatin1Char('|')).toStdString();
    // The failed link for nosuch comes after both loops have been unlinked, since that advise was
    // made after the longer loop ended.
    EXPECT_GT(position(" Warning: failed to link: nosuch"), lastStop);
}

TEST_F(CorvaneDde, ExecutesTheRunCommandsAndSwitchesTheLog)
{
    environment.insert(QStringLiteral("CORVANEGUI"), QString());
    environment.insert(QStringLiteral("CORVANEREALTIME"), QString());
    ASSERT_NO_FATAL_FAILURE(startHost(pausedRun));
    // Gives only the client's exit code: 0 when the command ran, 1 when it was refused.
    const auto execute = [this](const char *command) {
        return client({QStringLiteral("execute"), QString::fromLatin1(command)}).exitCode;
    };
    // No log exists before logon, since CORVANELOGDDE is not set in this test.
    EXPECT_EQ(file(QStringLiteral("ddelog.txt")), QStringLiteral("<none>"));
    EXPECT_EQ(execute("run"), 0);
    // status_ reads 1 after run and 11 after pause.
    EXPECT_EQ(request(QStringLiteral("status_")), QStringLiteral("1"));
    EXPECT_EQ(execute("pause"), 0);
    EXPECT_EQ(request(QStringLiteral("status_")), QStringLiteral("11"));
    EXPECT_EQ(execute("logon"), 0);
    // The request made while logging is off must leave no line of its own; the log shows only "Log
    // disabled" and then "Log enabled".
    EXPECT_EQ(execute("logoff"), 0);
    EXPECT_EQ(request(QStringLiteral("time_")).isEmpty(), false);
    EXPECT_EQ(execute("logon"), 0);
    // Commands are matched case for case: "Run" fails with exit 1 and leaves a warning in the log.
    EXPECT_EQ(execute("Run"), 1);
    EXPECT_EQ(execute("stop"), 0);
    // stop ends the program: finish reports 255 and the status file reads Failed.
    EXPECT_EQ(finish(host), 255) << "stopping ends the program, as closing the window during a run does";
    EXPECT_EQ(file(QStringLiteral("status")), QStringLiteral("Failed"));

    const QStringList lines = logLines();
    // Each line must begin with "T=", digits, a dot, two decimals and a space; "T=12.34 executed:
    // stop" leaves the text "executed: stop".
    const QRegExp stamp(QStringLiteral("^T=[0-9]+\\.[0-9]{2} "));
    QStringList texts;
    for (const QString &line : lines) {
        EXPECT_EQ(stamp.indexIn(line), 0) << line.toStdString();
        texts << line.mid(stamp.matchedLength());
    }
    ASSERT_GE(texts.size(), 8) << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(texts[0].startsWith(QStringLiteral("Log file opened ")));
    EXPECT_TRUE(texts[0].endsWith(QStringLiteral(", Corvane DDE 2.00")));
    const QStringList expected{QStringLiteral("executed: logon"),    QStringLiteral("Client disconnected"),
                               QStringLiteral("Client connected"),   QStringLiteral("Log disabled"),
                               QStringLiteral("Client connected"),   QStringLiteral("Log enabled"),
                               QStringLiteral("executed: logon"),    QStringLiteral("Client disconnected"),
                               QStringLiteral("Client connected"),   QStringLiteral("Warning: failed command: Run"),
                               QStringLiteral("Client disconnected"), QStringLiteral("Client connected"),
                               QStringLiteral("executed: stop")};
    // Only presence is checked here, so texts listed twice need appear only once; order is checked
    // only for "Log disabled" before "Log enabled".
    for (const QString &text : expected)
        EXPECT_TRUE(texts.contains(text)) << text.toStdString() << " in " << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(texts.contains(QStringLiteral("executed: logoff"))) << "logged after logging went off";
    EXPECT_LT(texts.indexOf(QStringLiteral("Log disabled")), texts.indexOf(QStringLiteral("Log enabled")));
    // The closing line comes last, and the file itself ends with a blank line after it, which
    // logLines drops.
    EXPECT_EQ(texts.last(), QStringLiteral("Log file closed"));
    EXPECT_TRUE(file(QStringLiteral("ddelog.txt")).endsWith(QStringLiteral("Log file closed\n\n")));
}

TEST_F(CorvaneDde, ExitClosesTheWindowAsItsCloseButtonDoes)
{
    environment.insert(QStringLiteral("CORVANEREALTIME"), QString());
    ASSERT_NO_FATAL_FAILURE(startHost(pausedRun));
    // exit ends the program just as stop does: exit code 255 and status Failed.
    EXPECT_EQ(client({QStringLiteral("execute"), QStringLiteral("exit")}).exitCode, 0);
    EXPECT_EQ(finish(host), 255);
    EXPECT_EQ(file(QStringLiteral("status")), QStringLiteral("Failed"));
}

TEST_F(CorvaneDde, TheNoDdeSwitchLeavesTheServiceAndTheLogOff)
{
    // With CORVANENODDE set the service never answers, so startHost is not used; the run stops at
    // time 3 and the program should end with exit code 0.
    environment.insert(QStringLiteral("CORVANENODDE"), QString());
    environment.insert(QStringLiteral("CORVANELOGDDE"), QString());
    environment.insert(QStringLiteral("CORVANEREALTIME"), QString());
    start(host, {QStringLiteral("-stop"), QStringLiteral("3"), QStringLiteral("-interval"), QStringLiteral("0.01")});
    ASSERT_TRUE(host.waitForStarted(generousWaitMs));
    // After 1.5 s the program must still be running, so the client's failure below cannot come
    // from a program that has already ended.
    QThread::msleep(1500);
    EXPECT_EQ(host.state(), QProcess::Running);
    // Exit 2 means no service was found, as opposed to 1 for a refused request.
    EXPECT_EQ(client({QStringLiteral("request"), QStringLiteral("time_")}).exitCode, 2) << "no service to connect to";
    EXPECT_EQ(finish(host), 0);
    EXPECT_EQ(file(QStringLiteral("ddelog.txt")), QStringLiteral("<none>"));
}

// Without a runtime folder the service goes to TMPDIR; there the usual folder
// was taken first by another user (as root) or left open to others.
TEST_F(CorvaneDde, ListensInAPrivateStandInFolderWhenTheUsualOneIsNotPrivateAndSaysWhere)
{
    // Without XDG_RUNTIME_DIR the service falls back to TMPDIR, here runtimeDir, where the folder
    // dde-<euid> is made in advance.
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    environment.insert(QStringLiteral("TMPDIR"), runtimeDir.path());
    environment.insert(QStringLiteral("CORVANEGUI"), QString());
    environment.insert(QStringLiteral("CORVANELOGDDE"), QString());
    const QString usual = runtimeDir.filePath(QStringLiteral("dde-%1").arg(::geteuid()));
    const QByteArray usualPath = usual.toLocal8Bit();
    ASSERT_EQ(::mkdir(usualPath.constData(), 0700), 0);
    // As root the folder is handed to another user id; otherwise it is opened to everyone with
    // 0777. Either way it is not private to this user.
    if (::geteuid() == 0)
        ASSERT_EQ(::chown(usualPath.constData(), 65534, 65534), 0);
    else
        ASSERT_EQ(::chmod(usualPath.constData(), 0777), 0);
    // Owner and mode are recorded so that the test can show the service left the planted folder as
    // it was.
    struct stat planted = {};
    ASSERT_EQ(::lstat(usualPath.constData(), &planted), 0);

    ASSERT_NO_FATAL_FAILURE(startHost(pausedRun));
    EXPECT_EQ(request(QStringLiteral("status_")), QStringLiteral("111"));
    EXPECT_EQ(client({QStringLiteral("execute"), QStringLiteral("exit")}).exitCode, 0);
    EXPECT_EQ(finish(host), 255);

    const QString log = file(QStringLiteral("ddelog.txt"));
    const QRegExp said(QStringLiteral(" Warning: ") + QRegExp::escape(usual)
                       + QStringLiteral(" is not a private folder of this user; the service listens in (")
                       + QRegExp::escape(usual) + QStringLiteral("\\.[^/\n]{6})\n"));
    ASSERT_GE(said.indexIn(log), 0) << log.toStdString();
    struct stat standIn = {};
    ASSERT_EQ(::lstat(said.cap(1).toLocal8Bit().constData(), &standIn), 0);
    EXPECT_TRUE(S_ISDIR(standIn.st_mode));
    EXPECT_EQ(standIn.st_uid, ::geteuid());
    EXPECT_EQ(standIn.st_mode & 0777, 0700u);
    struct stat after = {};
    // The planted folder keeps its owner and mode.
    ASSERT_EQ(::lstat(usualPath.constData(), &after), 0);
    EXPECT_EQ(after.st_uid, planted.st_uid);
    EXPECT_EQ(after.st_mode, planted.st_mode);
}

// Qt's own fallback runtime folder, taken first, is nothing the service needs.
TEST_F(CorvaneDde, ListensInItsUsualFolderWhenQtsRuntimeFolderIsTaken)
{
    // Qt's fallback runtime-<user name> folder is planted in TMPDIR, not private to this user; the
    // service must still place its socket in dde-<euid>/corvane.
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    environment.insert(QStringLiteral("TMPDIR"), runtimeDir.path());
    environment.insert(QStringLiteral("CORVANEGUI"), QString());
    const passwd *user = ::getpwuid(::geteuid());
    ASSERT_NE(user, nullptr);
    const QByteArray qtRuntime = runtimeDir.filePath(QStringLiteral("runtime-") + QString::fromLocal8Bit(user->pw_name)).toLocal8Bit();
    ASSERT_EQ(::mkdir(qtRuntime.constData(), 0700), 0);
    if (::geteuid() == 0)
        ASSERT_EQ(::chown(qtRuntime.constData(), 65534, 65534), 0);
    else
        ASSERT_EQ(::chmod(qtRuntime.constData(), 0777), 0);

    ASSERT_NO_FATAL_FAILURE(startHost(pausedRun));
    EXPECT_EQ(request(QStringLiteral("status_")), QStringLiteral("111"));
    struct stat service = {};
    const QString usual = runtimeDir.filePath(QStringLiteral("dde-%1/corvane").arg(::geteuid()));
    // The socket exists at the usual path and is a socket, not some other file.
    EXPECT_EQ(::lstat(usual.toLocal8Bit().constData(), &service), 0) << usual.toStdString();
    EXPECT_TRUE(S_ISSOCK(service.st_mode));
    EXPECT_EQ(client({QStringLiteral("execute"), QStringLiteral("exit")}).exitCode, 0);
    EXPECT_EQ(finish(host), 255);
}

// The model takes ten minutes over each step after its first communication point.
const QStringList slowStepRun{QStringLiteral("-stop"), QStringLiteral("1000"), QStringLiteral("-interval"),
                              QStringLiteral("0.01"), QStringLiteral("-step-delay"), QStringLiteral("600")};
// Clients given these options wait up to 60000 ms.
const QStringList patientClient{QStringLiteral("--timeout"), QStringLiteral("60000")};

// exit arrives while the model is in a ten-minute step; the program must still end within finish's
// wait, with exit code 255, status Failed and a closed log.
TEST_F(CorvaneDde, ClosingWhileTheModelTakesALongStepEndsTheProgramAfterABoundedWait)
{
    environment.insert(QStringLiteral("CORVANELOGDDE"), QString());
    ASSERT_NO_FATAL_FAILURE(startHost(slowStepRun));
    EXPECT_EQ(client({QStringLiteral("execute"), QStringLiteral("exit")}, patientClient).exitCode, 0);
    EXPECT_EQ(finish(host), 255);
    EXPECT_EQ(file(QStringLiteral("status")), QStringLiteral("Failed"));
    EXPECT_TRUE(file(QStringLiteral("ddelog.txt")).endsWith(QStringLiteral("Log file closed\n\n")))
        << file(QStringLiteral("ddelog.txt")).toStdString();
}

TEST_F(CorvaneDde, AVariableIsNotReadNorLinkedWhileTheModelTakesAStep)
{
    environment.insert(QStringLiteral("CORVANELOGDDE"), QString());
    ASSERT_NO_FATAL_FAILURE(startHost(slowStepRun));
    // Reading a model variable during the step is refused, and the advise that follows fails with
    // exit 1 and prints nothing.
    EXPECT_EQ(request(QStringLiteral("oscillator.x"), patientClient), QStringLiteral("<refused 1>"));
    const ClientResult advised = client({QStringLiteral("advise"), QStringLiteral("oscillator.x"),
                                         QStringLiteral("--duration"), QStringLiteral("2000")},
                                        patientClient);
    EXPECT_EQ(advised.exitCode, 1) << "no link that would first send a value never read";
    EXPECT_EQ(advised.output, QString());
    // time_ still reads 0 during the step.
    EXPECT_EQ(request(QStringLiteral("time_"), patientClient), QStringLiteral("0")) << "the special items still answer";
    EXPECT_EQ(client({QStringLiteral("execute"), QStringLiteral("exit")}, patientClient).exitCode, 0);
    EXPECT_EQ(finish(host), 255);
    const QString log = file(QStringLiteral("ddelog.txt"));
    EXPECT_TRUE(log.contains(QStringLiteral(" Warning: Busy: oscillator.x cannot be read while the model takes a step\n")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral(" Warning: failed to link: oscillator.x\n"))) << log.toStdString();
}

// With three seconds between communication points the run spends nearly all
// its time in the pacing wait, where the values hold still.
TEST_F(CorvaneDde, AVariableIsReadAndLinkedAtOnceInThePacingWait)
{
    environment.insert(QStringLiteral("CORVANEREALTIME"), QString());
    // With an interval of 3 the first communication point comes at time 3; the loop waits for it
    // so that the reads below fall into the pacing wait.
    ASSERT_NO_FATAL_FAILURE(startHost({QStringLiteral("-stop"), QStringLiteral("1000"), QStringLiteral("-interval"),
                                       QStringLiteral("3")}));
    QElapsedTimer timer;
    timer.start();
    while (request(QStringLiteral("time_")).toDouble() < 3) {
        ASSERT_LT(timer.elapsed(), serviceWaitMs) << "the run never reached time 3";
        QThread::msleep(100);
    }
    for (int read = 0; read < 5; ++read) {
        bool isNumber = false;
        request(QStringLiteral("oscillator.x"), patientClient).toDouble(&isNumber);
        EXPECT_TRUE(isNumber) << read;
    }
    const ClientResult advised = client({QStringLiteral("advise"), QStringLiteral("oscillator.x"),
                                         QStringLiteral("--count"), QStringLiteral("1")},
                                        patientClient);
    // An advise with --count 1 ends with exit 0 once its first line, which starts with the item
    // name, has come.
    EXPECT_EQ(advised.exitCode, 0);
    EXPECT_TRUE(advised.output.startsWith(QStringLiteral("oscillator.x "))) << advised.output.toStdString();
}

// Waits until the file in folder holds text; stops early when process has ended. Returns what the file holds.
QString awaitFileText(const QString &folder, const QString &text, const QProcess &process)
{
    // Reads ddelog.txt in folder every 100 ms, a missing file reading as empty. Stops when the
    // text appears, when process stops running or after serviceWaitMs, and returns the last read
    // either way, so the caller checks for the text itself.
    QElapsedTimer timer;
    timer.start();
    const auto read = [&folder] {
        QFile f(folder + QStringLiteral("/ddelog.txt"));
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
    };
    while (!read().contains(text) && process.state() == QProcess::Running && timer.elapsed() < serviceWaitMs)
        QThread::msleep(100);
    return read();
}

TEST_F(CorvaneDde, TheLogIsWrittenLineByLineWhileTheProgramRuns)
{
    environment.insert(QStringLiteral("CORVANEGUI"), QString());
    environment.insert(QStringLiteral("CORVANELOGDDE"), QString());
    ASSERT_NO_FATAL_FAILURE(startHost(pausedRun));
    EXPECT_EQ(request(QStringLiteral("time_")), QStringLiteral("0"));
    // One request produces connect and disconnect lines; the wait ends once "Client disconnected"
    // is in the file while the host runs.
    const QString running = awaitFileText(workDir.path(), QStringLiteral("Client disconnected\n"), host);
    EXPECT_EQ(host.state(), QProcess::Running);
    EXPECT_TRUE(running.contains(QStringLiteral(" DDE server started\n"))) << running.toStdString();
    EXPECT_TRUE(running.contains(QStringLiteral(" Client connected\n"))) << running.toStdString();
    host.kill();
    host.waitForFinished(generousWaitMs);
    // kill gives the program no chance to write anything more, so an unchanged file shows every
    // line was already on disk.
    EXPECT_EQ(file(QStringLiteral("ddelog.txt")), running) << "a killed program lost lines of its log";
}

TEST_F(CorvaneDde, ASecondProgramSaysWhoServesTheNameAlready)
{
    environment.insert(QStringLiteral("CORVANEGUI"), QString());
    ASSERT_NO_FATAL_FAILURE(startHost(pausedRun));
    QTemporaryDir secondDir;
    ASSERT_TRUE(secondDir.isValid());
    // A copy, so that logging is switched on for the second program only; it shares the runtime
    // folder, and with it the service name, but has its own working folder and log.
    QProcessEnvironment secondEnvironment = environment;
    secondEnvironment.insert(QStringLiteral("CORVANELOGDDE"), QString());
    QProcess second;
    second.setProcessEnvironment(secondEnvironment);
    second.setWorkingDirectory(secondDir.path());
    second.start(QStringLiteral(CORVANE_PATH), pausedRun);
    ASSERT_TRUE(second.waitForStarted(generousWaitMs));
    // The second program's log closing marks that it gave up; the kill covers a program that is
    // still running after the wait.
    const QString log = awaitFileText(secondDir.path(), QStringLiteral("Log file closed"), second);
    second.kill();
    second.waitForFinished(generousWaitMs);
    // The error must name the socket folder runtimeDir/dde, where the first program serves.
    EXPECT_TRUE(log.contains(QStringLiteral(" Error: the DDE service name \"corvane\" is already served, from the "
                                            "socket folder ")
                             + runtimeDir.filePath(QStringLiteral("dde")) + QStringLiteral("\n")))
        << log.toStdString();
    EXPECT_EQ(request(QStringLiteral("status_")), QStringLiteral("111")) << "the first program serves on";
}

} // namespace
