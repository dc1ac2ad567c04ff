/*
 * Starts the built program as a separate process through the Corvane fixture, then checks its exit
 * codes, its output and the files it leaves in its working folder. The batch switches -i, -l and
 * -t run the model once without a window; they exit 1 on success and 0 on a failed run, and the
 * -echo-args file shows which arguments reached the model. Parameter tables cover a result file
 * cut off by a file-size limit and starting without a display. Single tests cover pacing,
 * lookalike switches, a failed window run, Qt options, the realtime switch and a stop file.
 */
#include "caselabel.h"
#include "corvaneprocess.h"
#include "filesizelimitedprocess.h"
#include "qtprinters.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct BatchCase
{
    std::string label;
    QStringList arguments;
    // The expected exit code: 1 for a successful batch run, 0 for a failed one.
    int exitCode;
};

class BatchMode : public Corvane, public testing::WithParamInterface<BatchCase>
{
};

TEST_P(BatchMode, RunsOnceWithoutAWindowAndTellsSuccessByTheExitCode)
{
    const BatchCase &c = GetParam();
    QStringList arguments = c.arguments;
    arguments << QStringLiteral("-echo-args") << QStringLiteral("args.txt");
    // No display platform is offered: a window would fail to start.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("none"));
    EXPECT_EQ(run(arguments), c.exitCode) << output.toStdString();
    // The echoed list starts with the program path and must equal the arguments given, -echo-args
    // included, so none was dropped or changed.
    QStringList expected = QStringList{QStringLiteral(CORVANE_PATH)} + arguments;
    EXPECT_EQ(file(QStringLiteral("args.txt")).split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected)
        << "every argument reaches the model unchanged";
}

// A batch switch may stand anywhere among the arguments. In batch mode Qt options such as
// -platform stay in the list the model sees, and a failed or badly formed run exits 0.
INSTANTIATE_TEST_SUITE_P(
    Table, BatchMode,
    testing::Values(BatchCase{"SwitchFirst", {"-i", "-stop", "0.5"}, 1},
                    BatchCase{"SwitchThird", {"-stop", "0.5", "-t"}, 1},
                    BatchCase{"SwitchL", {"-l"}, 1},
                    BatchCase{"QtOptionsReachTheModel", {"-t", "-platform", "offscreen", "-stop", "0.1"}, 1},
                    BatchCase{"FailedRun", {"-i", "-fail"}, 0},
                    BatchCase{"FailedLater", {"-fail-at", "0.2", "-l"}, 0},
                    BatchCase{"BadRunOptions", {"-t", "-stop", "never"}, 0}),
    CaseLabel());

struct CutResultCase
{
    std::string label;
    QString earlierResult; // the result file's text before the run; empty: there is none
};

// Lets the test framework name each case by its label.
void PrintTo(const CutResultCase &c, std::ostream *out)
{
    *out << c.label;
}

class CutResult : public Corvane, public testing::WithParamInterface<CutResultCase>
{
};

TEST_P(CutResult, AResultFilePastTheFileSizeLimitFailsTheRunWithAMessageAndLeavesNoCutFile)
{
    const QString earlier = GetParam().earlierResult;
    // Plants the earlier result when the case has one; its text must survive the failed run.
    if (!earlier.isEmpty()) {
        QFile result(workDir.filePath(QStringLiteral("result.mat")));
        ASSERT_TRUE(result.open(QIODevice::WriteOnly));
        result.write(earlier.toLatin1());
    }
    // The folder listing before the run, so any file the run leaves behind, under any name, is
    // caught.
    const QStringList before = QDir(workDir.path()).entryList(QDir::Files);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("none"));
    // Far less than the result file of the run needs.
    FileSizeLimitedProcess process(1024);
    // 1024 bytes against a run to time 100.
    start(process, {QStringLiteral("-i"), QStringLiteral("-stop"), QStringLiteral("100"), QStringLiteral("-result"),
                    QStringLiteral("result.mat")});
    // 0 is the exit code of a failed batch run.
    EXPECT_EQ(finish(process), 0) << "a failed run";
    EXPECT_TRUE(output.contains("cannot write the result file result.mat")) << output.toStdString();
    // Without an earlier result the file must not exist afterwards; with one, its old text must be
    // kept.
    EXPECT_EQ(file(QStringLiteral("result.mat")), earlier.isEmpty() ? QStringLiteral("<none>") : earlier)
        << "the run left a cut result file";
    EXPECT_EQ(QDir(workDir.path()).entryList(QDir::Files), before) << "the run left a file behind";
}

INSTANTIATE_TEST_SUITE_P(Table, CutResult,
                         testing::Values(CutResultCase{"NoEarlierResult", {}},
                                         CutResultCase{"EarlierResultKept", QStringLiteral("an earlier result")}),
                         CaseLabel());

struct WindowlessCase
{
    std::string label;
    QStringList arguments;
    QString platform; // QT_QPA_PLATFORM; empty: unset
    int exitCode;
    QByteArray saysOnStdout;
    QByteArray saysOnStderr;
};

class Windowless : public Corvane, public testing::WithParamInterface<WindowlessCase>
{
};

// Without a display the window cannot start: the program says so and how to
// run anyway, rather than letting the toolkit abort.
TEST_P(Windowless, SaysWhatToDoAndEndsWithAClearStatus)
{
    const WindowlessCase &c = GetParam();
    // All display variables are removed first, so only the case's platform decides.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    if (!c.platform.isEmpty())
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), c.platform);
    QProcess process;
    start(process, c.arguments);
    EXPECT_EQ(finish(process), c.exitCode) << output.toStdString();
    const QByteArray printed = process.readAllStandardOutput();
    EXPECT_TRUE(printed.contains(c.saysOnStdout)) << printed.toStdString();
    EXPECT_TRUE(output.contains(c.saysOnStderr)) << output.toStdString();
    EXPECT_EQ(file(QStringLiteral("status")), QStringLiteral("<none>")) << "no run was started";
}

// The message every no-display case expects on the error output.
const QByteArray noDisplay = "corvane: no display; run with -i to run the model once without a window";

// Exit code 2 means no display. Offscreen, set by the variable or by the -platform option, needs
// no display and exits 0. A -platform xcb option wins over an offscreen variable. --help prints
// the usage and exits 0, even next to a batch switch.
INSTANTIATE_TEST_SUITE_P(
    Table, Windowless,
    testing::Values(WindowlessCase{"NoDisplay", {}, {}, 2, {}, noDisplay},
                    WindowlessCase{"NoDisplayForX", {"-stop", "0.1"}, "xcb", 2, {}, noDisplay},
                    WindowlessCase{"NoDisplayForWayland", {}, "wayland", 2, {}, noDisplay},
                    WindowlessCase{"PlatformOptionWithoutDisplay", {"-platform", "xcb"}, "offscreen", 2, {}, noDisplay},
                    WindowlessCase{"OffscreenNeedsNone", {"-stop", "0.1"}, "offscreen", 0, {}, {}},
                    WindowlessCase{"PlatformOptionNeedsNone", {"-platform", "offscreen", "-stop", "0.1"}, {}, 0, {}, {}},
                    WindowlessCase{"Help", {"--help"}, {}, 0, "Usage: corvane [-i | -l | -t]", {}},
                    WindowlessCase{"HelpBesideABatchSwitch", {"-i", "--help"}, "offscreen", 0, "CORVANEGUI", {}}),
    CaseLabel());

TEST_F(Corvane, BatchModeDoesNotPace)
{
    // Paced, the run would outlast the generous wait many times over.
    EXPECT_EQ(run({QStringLiteral("-t"), QStringLiteral("-stop"), QStringLiteral("1000"), QStringLiteral("-interval"),
                   QStringLiteral("1")}),
              1);
}

TEST_F(Corvane, SwitchLookalikesStartTheWindow)
{
    // Only the exact -i, -l and -t select batch mode. These lookalikes start the window, which
    // leaves no status file when the run succeeds.
    for (const char *lookalike : {"-T", "-tt", "--t", "t"}) {
        SCOPED_TRACE(lookalike);
        const QStringList arguments{QString::fromLatin1(lookalike), QStringLiteral("-stop"), QStringLiteral("0.2"),
                                    QStringLiteral("-echo-args"), QStringLiteral("args.txt")};
        EXPECT_EQ(run(arguments), 0) << "the window closes when the run finishes";
        EXPECT_EQ(file(QStringLiteral("status")), QStringLiteral("<none>"));
    }
}

TEST_F(Corvane, AFailedWindowRunSaysSoInTheStatusFile)
{
    // Offscreen lets the window start without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess process;
    start(process, {QStringLiteral("-fail-at"), QStringLiteral("0.2")});
    ASSERT_TRUE(process.waitForStarted(generousWaitMs));
    // The window then shows the failure in a box that waits for its OK.
    QElapsedTimer timer;
    timer.start();
    // Polls in 100 ms slices until the status reads Failed, the process ends or the wait runs out.
    while (file(QStringLiteral("status")) != QStringLiteral("Failed") && process.state() == QProcess::Running
           && timer.elapsed() < generousWaitMs)
        process.waitForFinished(100);
    EXPECT_EQ(file(QStringLiteral("status")), QStringLiteral("Failed"));
    // The failure box would keep the process running, so it is killed.
    process.kill();
    process.waitForFinished(generousWaitMs);
}

TEST_F(Corvane, QtTakesItsOwnOptionsInWindowMode)
{
    EXPECT_EQ(run({QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("-stop"),
                   QStringLiteral("0.1"), QStringLiteral("-echo-args"), QStringLiteral("args.txt")}),
              0);
    // In window mode Qt consumes -platform before the model sees the arguments.
    EXPECT_FALSE(file(QStringLiteral("args.txt")).contains(QStringLiteral("-platform")));
}

TEST_F(Corvane, RealtimeSwitchPacesTheWindowRun)
{
    // Even an empty value turns pacing on.
    environment.insert(QStringLiteral("CORVANEREALTIME"), QString());
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(run({QStringLiteral("-stop"), QStringLiteral("1.5")}), 0);
    // A paced 1.5 s run takes at least 1.4 s, leaving slack for timer granularity.
    EXPECT_GE(timer.elapsed(), 1400);
}

TEST_F(Corvane, AStopFileDuringTheStartUpWaitEndsTheProgram)
{
    // The stop file exists before the program starts, so it is found during the start-up wait, and
    // the program ends with 255.
    QFile stop(workDir.filePath(QStringLiteral("stop")));
    ASSERT_TRUE(stop.open(QIODevice::WriteOnly));
    stop.close();
    // Without the stop file the run would warm up far beyond the generous wait.
    EXPECT_EQ(run({QStringLiteral("-warmup"), QStringLiteral("600")}), 255);
}

} // namespace
