/*
 * Runs the command-line client program against a test server and checks its exit code and standard
 * output for each command. runClient starts the program and waits up to 20 seconds. It reports -1
 * and no output when the program does not finish normally. The advise cases pair the program with
 * an in-process client that drives the server, and one case kills the server under the program.
 */
#include "caselabel.h"
#include "ddetestsupport.h"
#include "qtprinters.h"

#include <gtest/gtest.h>

#include <QProcess>

namespace {

const QByteArray Service = "corvane-cli";

struct CliCase
{
    std::string label;
    QStringList arguments; // after the service name
    int exitCode;
    QByteArray output;
};

struct CliResult
{
    // Stays -1 when the program times out or crashes, which matches no expected code.
    int exitCode = -1;
    QByteArray output;
};

CliResult runClient(const QStringList &arguments)
{
    QProcess cli;
    cli.start(QStringLiteral(DDECLIENT_PROGRAM), arguments);
    CliResult result;
    if (cli.waitForFinished(20000) && cli.exitStatus() == QProcess::NormalExit) {
        result.exitCode = cli.exitCode();
        result.output = cli.readAllStandardOutput();
    }
    return result;
}

class DdeClientProgramTest : public testing::TestWithParam<CliCase>
{
protected:
    // Each case gets a freshly started server, since the member is built for each test.
    void SetUp() override { ASSERT_TRUE(server.start()); }

    ServerProcess server{Service};
};

TEST_P(DdeClientProgramTest, PrintsTheAnswerAndExitsWithTheOutcome)
{
    const CliCase &row = GetParam();
    const CliResult result = runClient(QStringList{QString::fromLatin1(Service)} + row.arguments);
    EXPECT_EQ(result.exitCode, row.exitCode);
    EXPECT_EQ(result.output, row.output);
}

// The exit codes in the table are 0 for success, 1 when the server refuses, and 2 for bad
// arguments. The "value" item in XlTable form is the raw double 1.5, printed as hex bytes.
INSTANTIATE_TEST_SUITE_P(
    Commands, DdeClientProgramTest,
    testing::Values(CliCase{"RequestText", {"request", "greeting"}, 0, "hello\n"},
                    CliCase{"RequestRefused", {"request", "nothing"}, 1, ""},
                    CliCase{"RequestXlTableAsBytes", {"--format", "XlTable", "request", "value"}, 0,
                            "00 00 00 00 00 00 f8 3f\n"},
                    CliCase{"PokeTaken", {"poke", "value", "7"}, 0, ""},
                    CliCase{"PokeRefused", {"poke", "value", "seven"}, 1, ""},
                    CliCase{"ExecuteTaken", {"execute", "tick 1"}, 0, ""},
                    CliCase{"ExecuteRefused", {"execute", "refuse"}, 1, ""},
                    CliCase{"AdviseStartRefused", {"advise", "greeting"}, 1, ""},
                    CliCase{"UnknownCommand", {"shout", "greeting"}, 2, ""},
                    CliCase{"MissingValue", {"poke", "value"}, 2, ""},
                    CliCase{"BadTimeout", {"--timeout", "soon", "request", "greeting"}, 2, ""}),
    CaseLabel());

TEST(DdeClientProgramNoServerTest, UnknownServiceIsAFailureToConnect)
{
    // A service nobody serves gives exit code 2, the same code as bad arguments.
    EXPECT_EQ(runClient({"nobody-serves-this", "request", "greeting"}).exitCode, 2);
}

// Ten updates come at once; those read after the third are not printed.
TEST(DdeClientProgramAdviseTest, PrintsEachUpdateUntilTheCountThenStopsTheLoop)
{
    ServerProcess server(Service);
    ASSERT_TRUE(server.start());
    QProcess cli;
    cli.start(QStringLiteral(DDECLIENT_PROGRAM), {QString::fromLatin1(Service), "--count", "3", "advise", "counter"});
    // Waiting for ADVSTART ensures the loop exists before the ticks are posted.
    ASSERT_TRUE(server.waitForLine("ADVSTART counter"));
    ClientInstance client;
    const HCONV conversation = client.connect(Service);
    ASSERT_NE(conversation, nullptr);
    // A second connection, from this process, triggers the ten updates through an execute.
    ASSERT_TRUE(client.execute(conversation, "tick 10"));
    ASSERT_TRUE(cli.waitForFinished(20000));
    EXPECT_EQ(cli.exitCode(), 0);
    EXPECT_EQ(cli.readAllStandardOutput(), QByteArray("counter 1\ncounter 2\ncounter 3\n"));
    // After its third update, the program must end the loop on the server, which logs ADVSTOP.
    EXPECT_TRUE(server.waitForLine("ADVSTOP counter"));
}

TEST(DdeClientProgramAdviseTest, EndsWhenTheServerGoes)
{
    ServerProcess server(Service);
    ASSERT_TRUE(server.start());
    QProcess cli;
    cli.start(QStringLiteral(DDECLIENT_PROGRAM), {QString::fromLatin1(Service), "advise", "counter"});
    ASSERT_TRUE(server.waitForLine("ADVSTART counter"));
    // Killing the server must end the program's advise loop with exit code 1.
    server.kill();
    ASSERT_TRUE(cli.waitForFinished(20000));
    EXPECT_EQ(cli.exitCode(), 1);
}

} // namespace
