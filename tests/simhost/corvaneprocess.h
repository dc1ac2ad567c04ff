#pragma once

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Runs the corvane program itself in a temporary working directory, with a
// runtime folder of its own for the DDE service's socket.
class Corvane : public testing::Test
{
protected:
    static constexpr int generousWaitMs = 300000;

    void SetUp() override
    {
        ASSERT_TRUE(workDir.isValid());
        ASSERT_TRUE(runtimeDir.isValid());
        // Qt's offscreen platform plugin leaks its screens at exit; the
        // suppression names the plugin, and full stacks let it see it.
        QFile suppressions(workDir.filePath(QStringLiteral("lsan.supp")));
        ASSERT_TRUE(suppressions.open(QIODevice::WriteOnly));
        suppressions.write("leak:libqoffscreen.so\n");
        environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"CORVANEGUI", "CORVANEREALTIME", "CORVANENODDE", "CORVANELOGDDE"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir.path());
        environment.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=") + suppressions.fileName());
        const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           asan + (asan.isEmpty() ? "" : ":") + QStringLiteral("fast_unwind_on_malloc=0"));
    }

    void start(QProcess &process, const QStringList &arguments)
    {
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(workDir.path());
        process.start(QStringLiteral(CORVANE_PATH), arguments);
    }

    // The exit code as the process returned it (-1 reads 255), or -1000 when it did not end.
    int finish(QProcess &process)
    {
        if (!process.waitForFinished(generousWaitMs)) {
            process.kill();
            process.waitForFinished();
            return -1000;
        }
        output = process.readAllStandardError();
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << output.toStdString();
        EXPECT_FALSE(output.contains("Sanitizer")) << output.toStdString();
        return process.exitCode();
    }

    int run(const QStringList &arguments)
    {
        QProcess process;
        start(process, arguments);
        return finish(process);
    }

    QString file(const QString &name) const
    {
        QFile f(workDir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QStringLiteral("<none>");
    }

    QTemporaryDir workDir;
    QTemporaryDir runtimeDir;
    QProcessEnvironment environment;
    QByteArray output;
};
