#include "qtprinters.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

// Starts of one program meeting in separate processes, as the editor's starts do.
namespace {

constexpr int lineWaitMs = 15000;

class Probe
{
public:
    Probe(const QString &program, const QStringList &arguments)
    {
        process.setProgram(program);
        process.setArguments(arguments);
        process.start();
    }

    ~Probe()
    {
        if (process.state() != QProcess::NotRunning) {
            process.closeWriteChannel();
            if (!process.waitForFinished(lineWaitMs))
                process.kill();
            process.waitForFinished(lineWaitMs);
        }
    }

    QString nextLine()
    {
        while (!process.canReadLine()) {
            if (!process.waitForReadyRead(lineWaitMs))
                return QStringLiteral("<no line: %1>").arg(QString::fromLocal8Bit(process.readAllStandardError()));
        }
        return QString::fromLocal8Bit(process.readLine()).trimmed();
    }

    // Closing the input ends a primary; the exit code, or -1 when it crashed or hung.
    int finish()
    {
        process.closeWriteChannel();
        if (!process.waitForFinished(lineWaitMs) || process.exitStatus() != QProcess::NormalExit)
            return -1;
        return process.exitCode();
    }

    QProcess process;
};

class SingleInstanceProcesses : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QCoreApplication::instance())
            application = std::make_unique<QCoreApplication>(argc, argv);
        appName = QStringLiteral("probe-%1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    }

    std::unique_ptr<Probe> start(const QStringList &arguments, const QString &program = QStringLiteral(PROBE_PATH))
    {
        return std::make_unique<Probe>(program, QStringList{appName} + arguments);
    }

    static inline int argc = 1;
    static inline char name[] = "singleinstance_process_tests";
    static inline char *argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> application;
    QString appName;
};

TEST_F(SingleInstanceProcesses, LaterStartsHandTheirArgumentsToThePrimaryAndEnd)
{
    auto primary = start({"1.0", "run"});
    ASSERT_EQ(primary->nextLine(), "primary");

    auto second = start({"1.0", "run", "/data/a.vrx", "b c.mat"});
    EXPECT_EQ(second->nextLine(), "secondary");
    EXPECT_EQ(second->finish(), 0);
    EXPECT_EQ(primary->nextLine(), "message 1 /data/a.vrx b c.mat");

    auto third = start({"1.0", "run"});
    EXPECT_EQ(third->nextLine(), "secondary");
    EXPECT_EQ(third->finish(), 0);
    EXPECT_EQ(primary->nextLine(), "message 2");
    EXPECT_EQ(primary->finish(), 0);
}

TEST_F(SingleInstanceProcesses, StartAfterThePrimaryEndedOrCrashedBecomesPrimary)
{
    for (const char *ending : {"run", "crash"}) {
        SCOPED_TRACE(ending);
        auto former = start({"1.0", ending});
        ASSERT_EQ(former->nextLine(), "primary");
        former->finish();

        auto next = start({"1.0", "run"});
        EXPECT_EQ(next->nextLine(), "primary");
        auto secondary = start({"1.0", "run", "x"});
        EXPECT_EQ(secondary->nextLine(), "secondary");
        EXPECT_EQ(secondary->finish(), 0);
        EXPECT_EQ(next->nextLine(), "message 1 x");
        EXPECT_EQ(next->finish(), 0);
    }
}

TEST_F(SingleInstanceProcesses, AnotherVersionRunsAsAPrimaryOfItsOwn)
{
    auto first = start({"1.0", "run"});
    ASSERT_EQ(first->nextLine(), "primary");
    auto other = start({"1.1", "run"});
    EXPECT_EQ(other->nextLine(), "primary");
    EXPECT_EQ(other->finish(), 0);
    EXPECT_EQ(first->finish(), 0);
}

TEST_F(SingleInstanceProcesses, ProgramPathsThatDifferOnlyInLetterCaseShareThePrimary)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString upper = folder.filePath(QStringLiteral("Probe"));
    const QString lower = folder.filePath(QStringLiteral("probe"));
    const QString other = folder.filePath(QStringLiteral("elsewhere"));
    for (const QString &copy : {upper, lower, other})
        ASSERT_TRUE(QFile::copy(QStringLiteral(PROBE_PATH), copy)) << copy.toStdString();

    auto primary = start({"1.0", "run"}, upper);
    ASSERT_EQ(primary->nextLine(), "primary");
    auto sameInOtherCase = start({"1.0", "run", "y"}, lower);
    EXPECT_EQ(sameInOtherCase->nextLine(), "secondary");
    EXPECT_EQ(sameInOtherCase->finish(), 0);
    EXPECT_EQ(primary->nextLine(), "message 1 y");

    auto elsewhere = start({"1.0", "run"}, other);
    EXPECT_EQ(elsewhere->nextLine(), "primary");
    EXPECT_EQ(elsewhere->finish(), 0);
    EXPECT_EQ(primary->finish(), 0);
}

} // namespace
