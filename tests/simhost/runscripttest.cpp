// run.sh's corvane part, run from a copy of it in a scratch tree whose build tools and corvane are stand-ins, so
// that it builds nothing and never touches the real build/corvane-result.mat.
#include "caselabel.h"
#include "qtprinters.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace {

// Upper bound in milliseconds for one run of run.sh; passing it fails the case instead of hanging
// the suite.
constexpr int scriptWaitMs = 120000;
// Always resolved through top.filePath here, so it names the file inside the temporary tree; the
// same text appears in run.sh's messages and in the expected corvane arguments.
const QString resultPath = QStringLiteral("build/corvane-result.mat");

// Acts as corvane does for the modes and exit codes run.sh reads: it records its arguments; the file
// "corvane-ends" says whether the run succeeds. A good run writes its -result file; a failed window run
// writes "Failed" to "status".
const char corvaneStandIn[] = R"sh(#!/bin/bash
printf '%s\n' "$@" > corvane-args.txt
batch=false result= previous=
for argument in "$@"; do
  case $argument in -i | -l | -t) batch=true ;; esac
  [ "$previous" = -result ] && result=$argument
  previous=$argument
done
if ! $batch && [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "corvane: no display; run with -i to run the model once without a window" >&2
  exit 2
fi
if [ "$(cat corvane-ends)" = well ]; then
  echo "a new result" > "$result"
  $batch && exit 1
  exit 0
fi
$batch && exit 0
printf Failed > status
exit 0
)sh";

struct RunScriptCase
{
    std::string label;
    // When true, DISPLAY is set to :99; both DISPLAY and WAYLAND_DISPLAY are removed first either
    // way.
    bool display;
    QStringList arguments;
    // Written as well or badly to corvane-ends, which the script in corvaneStandIn reads to choose
    // how the run ends.
    bool runEndsWell;
    // Written to the result path before the run, to check whether a failed run leaves it in place.
    QString earlierResult; // empty: none
    // Expected lines of corvane-args.txt, one argument per line, in order.
    QStringList corvaneArguments;
    QString resultAfter; // empty: none
    // Fragments that must each appear somewhere in run.sh's merged output.
    QStringList says;
};

// Makes gtest print the row label instead of a byte dump of the struct when it names a case.
void PrintTo(const RunScriptCase &c, std::ostream *out)
{
    *out << c.label;
}

class RunScript : public testing::TestWithParam<RunScriptCase>
{
protected:
    // Builds the tree run.sh works in: scripts, tools and the folder of the corvane binary.
    // install-deps and cmake only exit 0, so nothing is built.
    void SetUp() override
    {
        ASSERT_TRUE(top.isValid());
        const QDir dir(top.path());
        for (const char *folder : {"scripts", "tools", "build/release/simhost"})
            ASSERT_TRUE(dir.mkpath(QString::fromLatin1(folder)));
        ASSERT_TRUE(QFile::copy(QStringLiteral(RUN_SCRIPT_PATH), top.filePath(QStringLiteral("run.sh"))));
        writeExecutable(QStringLiteral("scripts/install-deps"), "#!/bin/sh\nexit 0\n");
        writeExecutable(QStringLiteral("tools/cmake"), "#!/bin/sh\nexit 0\n");
        writeExecutable(QStringLiteral("build/release/simhost/corvane"), corvaneStandIn);
    }

    void writeExecutable(const QString &name, const QByteArray &text)
    {
        write(name, text);
        // Owner read, write and execute only; without the execute bit, neither the PATH lookup of
        // cmake nor the run of corvane would work.
        QFile::setPermissions(top.filePath(name), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void write(const QString &name, const QByteArray &text)
    {
        QFile file(top.filePath(name));
        // An ASSERT failure here returns only from this helper; a caller in the test body carries
        // on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    QString read(const QString &name) const
    {
        QFile file(top.filePath(name));
        // A missing file reads as an empty string. This is how rows express "no result file", and
        // how an empty argument list is produced after the split.
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
    }

    // Removed with its contents when the fixture is destroyed, taking the copied script and every
    // written file with it.
    QTemporaryDir top;
};

TEST_P(RunScript, RunsCorvaneAsTheDisplayAllowsAndSaysWhatTheRunLeft)
{
    const RunScriptCase &c = GetParam();
    // Must exist before the run, because the script in corvaneStandIn reads it with cat to decide
    // the outcome.
    write(QStringLiteral("corvane-ends"), c.runEndsWell ? "well" : "badly");
    if (!c.earlierResult.isEmpty())
        write(resultPath, c.earlierResult.toLocal8Bit());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Prepends the tree's tools folder so run.sh finds the cmake written in SetUp before any
    // other.
    environment.insert(QStringLiteral("PATH"),
                       top.filePath(QStringLiteral("tools")) + QLatin1Char(':') + environment.value(QStringLiteral("PATH")));
    // Clears both display variables so that only c.display decides whether a display seems
    // present. corvaneStandIn exits 2 without a display unless it got -i, -l or -t.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    if (c.display)
        environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":99"));
    QProcess script;
    script.setProcessEnvironment(environment);
    // Merges stderr into stdout so the messages from either stream end up in said.
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral("bash"), QStringList{top.filePath(QStringLiteral("run.sh"))} + c.arguments);
    ASSERT_TRUE(script.waitForFinished(scriptWaitMs)) << "run.sh did not end";
    const QString said = QString::fromLocal8Bit(script.readAll());
    // run.sh is expected to exit 0 in every row, even the failed runs; the output is attached so a
    // failure can be read.
    EXPECT_EQ(script.exitCode(), 0) << said.toStdString();
    // SkipEmptyParts drops the empty piece after the last newline, and also makes a missing file
    // compare as an empty list.
    EXPECT_EQ(read(QStringLiteral("corvane-args.txt")).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
              c.corvaneArguments);
    EXPECT_EQ(read(resultPath), c.resultAfter);
    for (const QString &text : c.says)
        EXPECT_TRUE(said.contains(text)) << text.toStdString() << " not in: " << said.toStdString();
}

// stopEarly is what the user passes. batchStopEarly is what run.sh should hand corvane without a
// display: -i first and -result at resultPath. windowStopEarly is the same list without -i.
const QStringList stopEarly{QStringLiteral("-stop"), QStringLiteral("0.5")};
const QStringList batchStopEarly{QStringLiteral("-i"), QStringLiteral("-stop"), QStringLiteral("0.5"),
                                 QStringLiteral("-result"), resultPath};
const QStringList windowStopEarly{QStringLiteral("-stop"), QStringLiteral("0.5"), QStringLiteral("-result"), resultPath};

// In batch mode corvaneStandIn exits 1 on success and 0 on failure, and the rows expect run.sh to
// report those codes with the matching words.
INSTANTIATE_TEST_SUITE_P(
    Table, RunScript,
    testing::Values(
        RunScriptCase{"NoDisplayRunsOnceWithTheArguments", false, stopEarly, true, {}, batchStopEarly,
                      QStringLiteral("a new result\n"),
                      {QStringLiteral("corvane ran once without a window and succeeded (exit code 1)."),
                       QStringLiteral("./run.sh editor build/corvane-result.mat")}},
        RunScriptCase{"NoDisplayFailedRunKeepsTheEarlierResult", false, stopEarly, false,
                      QStringLiteral("an earlier result\n"), batchStopEarly, QStringLiteral("an earlier result\n"),
                      {QStringLiteral("corvane ran once without a window and failed (exit code 0)."),
                       QStringLiteral("It wrote no new result file; build/corvane-result.mat is an earlier run's.")}},
        RunScriptCase{"FailedWindowRunSaysSo", true, stopEarly, false, QStringLiteral("an earlier result\n"),
                      windowStopEarly, QStringLiteral("an earlier result\n"),
                      {QStringLiteral("the run failed"),
                       QStringLiteral("It wrote no new result file; build/corvane-result.mat is an earlier run's.")}}),
    CaseLabel());

} // namespace
