#include "winuser.h"

#include "forkedchild.h"
#include "qtprinters.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSharedMemory>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts of one program meeting in separate processes, as the editor's starts do.
namespace {

// A sanitized Qt process needs several seconds to start or end on a loaded machine.
constexpr int lineWaitMs = 120000;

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
        if (process.state() != QProcess::NotRunning && !process.waitForFinished(lineWaitMs))
            return -1;
        if (process.exitStatus() != QProcess::NormalExit)
            return -1;
        return process.exitCode();
    }

    QProcess process;
};

// A child process that does its part as the user "nobody" and then stays,
// holding what it made, until the object goes.
class OtherUser
{
public:
    static constexpr uid_t uid = 65534;
    static constexpr gid_t gid = 65534;

    explicit OtherUser(const std::function<bool()> &part)
    {
        const std::string answer = forkAndReadReport(
            [&part](int reportFd) {
                const bool done = setgid(gid) == 0 && setuid(uid) == 0 && part();
                if (write(reportFd, done ? "1\n" : "0\n", 2) != 2)
                    _exit(1);
                for (;;)
                    pause();
            },
            lineWaitMs, pid);
        done = answer == "1";
    }

    ~OtherUser()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    bool done = false;

private:
    pid_t pid = -1;
};

// A System V block of 8 bytes under the key a QSharedMemory of `nativeKey`
// uses, open to everyone, attached and saying that a primary runs.
bool makeBlockOpenToAll(const QByteArray &nativeKey)
{
    const int keyFile = open(nativeKey.constData(), O_CREAT | O_WRONLY, 0644);
    if (keyFile < 0)
        return false;
    close(keyFile);
    const key_t key = ftok(nativeKey.constData(), 'Q');
    const int id = key == -1 ? -1 : shmget(key, 8, IPC_CREAT | IPC_EXCL | 0666);
    void *memory = id == -1 ? reinterpret_cast<void *>(-1) : shmat(id, nullptr, 0);
    if (memory == reinterpret_cast<void *>(-1))
        return false;
    static_cast<char *>(memory)[0] = 1;
    return true;
}

// Removes the System V block under the key of `nativeKey`: a block left
// behind would take the key of a later, unrelated start whose key file gets
// an inode with the same low bits.
void removeBlock(const QByteArray &nativeKey)
{
    const int id = shmget(ftok(nativeKey.constData(), 'Q'), 0, 0);
    if (id != -1)
        shmctl(id, IPC_RMID, nullptr);
}

bool listenOn(const QByteArray &path)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= int(sizeof address.sun_path))
        return false;
    memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    return fd >= 0 && bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 && listen(fd, 4) == 0;
}

class SingleInstanceProcesses : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QCoreApplication::instance())
            application = std::make_unique<QCoreApplication>(argc, argv);
        appName = QStringLiteral("probe-%1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
        ASSERT_TRUE(runtimeFolder.isValid());
        qputenv("XDG_RUNTIME_DIR", runtimeFolder.path().toLocal8Bit());
        // A shared temporary folder like /tmp, where any user may make names.
        ASSERT_TRUE(sharedTemp.isValid());
        ASSERT_EQ(chmod(QFile::encodeName(sharedTemp.path()).constData(), 01777), 0);
        qputenv("TMPDIR", sharedTemp.path().toLocal8Bit());
    }

    void TearDown() override
    {
        qunsetenv("TMPDIR");
        qunsetenv("XDG_RUNTIME_DIR");
    }

    // The key the probe computes for version 1.0 of this test's program name.
    QString serverName() const
    {
        WCHAR user[257];
        DWORD size = 257;
        const QString userName = GetUserNameW(user, &size) ? QString::fromWCharArray(user) : QString();
        const QString program = QFileInfo(QStringLiteral(PROBE_PATH)).canonicalFilePath();
        const QByteArray key = "SingleApplication" + appName.toUtf8() + "Morvel Labs" + "1.0" +
                               program.toLower().toUtf8() + userName.toUtf8();
        return QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toBase64().replace('/', '_'));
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
    QTemporaryDir runtimeFolder;
    QTemporaryDir sharedTemp;
};

TEST_F(SingleInstanceProcesses, APrimaryThatCannotListenEndsWithAFailure)
{
    // A socket path longer than a socket address can hold.
    const QString deep = runtimeFolder.filePath(QString(100, QLatin1Char('d')));
    ASSERT_TRUE(QDir().mkpath(deep));
    ASSERT_TRUE(QFile::setPermissions(deep, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    qputenv("XDG_RUNTIME_DIR", deep.toLocal8Bit());
    auto failed = start({"1.0", "run"});
    EXPECT_TRUE(failed->nextLine().startsWith(QStringLiteral("<no line"))) << "it took a role";
    EXPECT_EQ(failed->finish(), 1);
}

TEST_F(SingleInstanceProcesses, ABlockOpenToOthersIsNotTrusted)
{
    QSharedMemory probeKey(serverName());
    const QByteArray nativeKey = QFile::encodeName(probeKey.nativeKey());
    ASSERT_TRUE(makeBlockOpenToAll(nativeKey));
    auto blockRemoval = qScopeGuard([&nativeKey] { removeBlock(nativeKey); });

    auto primary = start({"1.0", "run"});
    ASSERT_EQ(primary->nextLine(), "primary");
    auto second = start({"1.0", "run", "z"});
    EXPECT_EQ(second->nextLine(), "secondary");
    EXPECT_EQ(second->finish(), 0);
    EXPECT_EQ(primary->nextLine(), "message 1 z");
    EXPECT_EQ(primary->finish(), 0);
}

TEST_F(SingleInstanceProcesses, APrimaryThatDecidedWithoutABlockStaysThePrimaryWhenTheBlockGoes)
{
    QSharedMemory probeKey(serverName());
    const QByteArray nativeKey = QFile::encodeName(probeKey.nativeKey());
    ASSERT_TRUE(makeBlockOpenToAll(nativeKey));
    auto blockRemoval = qScopeGuard([&nativeKey] { removeBlock(nativeKey); });

    auto primary = start({"1.0", "run"});
    ASSERT_EQ(primary->nextLine(), "primary");
    removeBlock(nativeKey);
    auto second = start({"1.0", "run", "z"});
    EXPECT_EQ(second->nextLine(), "secondary");
    EXPECT_EQ(second->finish(), 0);
    EXPECT_EQ(primary->nextLine(), "message 1 z");
    auto third = start({"1.0", "run", "y"});
    EXPECT_EQ(third->nextLine(), "secondary");
    EXPECT_EQ(third->finish(), 0);
    EXPECT_EQ(primary->nextLine(), "message 1 y");
    EXPECT_EQ(primary->finish(), 0);
}

class AnotherUser : public SingleInstanceProcesses
{
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root to act as a second user; the owner and mode checks are tested directly";
        SingleInstanceProcesses::SetUp();
    }
};

TEST_F(AnotherUser, CannotClaimThePrimaryWithABlockOrASocketOfItsOwn)
{
    const QByteArray nativeKey = QFile::encodeName(QSharedMemory(serverName()).nativeKey());
    const QByteArray oldSocket = QFile::encodeName(QDir(sharedTemp.path()).filePath(serverName()));
    OtherUser attacker([&nativeKey, &oldSocket] { return makeBlockOpenToAll(nativeKey) && listenOn(oldSocket); });
    auto blockRemoval = qScopeGuard([&nativeKey] { removeBlock(nativeKey); });
    ASSERT_TRUE(attacker.done);

    auto primary = start({"1.0", "run"});
    ASSERT_EQ(primary->nextLine(), "primary");
    auto second = start({"1.0", "run", "/data/x.vrx"});
    EXPECT_EQ(second->nextLine(), "secondary");
    EXPECT_EQ(second->finish(), 0);
    EXPECT_EQ(primary->nextLine(), "message 1 /data/x.vrx");
    EXPECT_EQ(primary->finish(), 0);
}

TEST_F(AnotherUser, CannotGiveUsTheFallbackFolder)
{
    qunsetenv("XDG_RUNTIME_DIR");
    const QByteArray fallback = QFile::encodeName(sharedTemp.filePath(QStringLiteral("vrxeditor-%1").arg(geteuid())));
    OtherUser attacker([&fallback] { return mkdir(fallback.constData(), 0777) == 0 && chmod(fallback.constData(), 0777) == 0; });
    ASSERT_TRUE(attacker.done);

    auto refused = start({"1.0", "run"});
    EXPECT_TRUE(refused->nextLine().startsWith(QStringLiteral("<no line"))) << "it took a role";
    EXPECT_EQ(refused->finish(), 1);
    EXPECT_TRUE(QDir(QFile::decodeName(fallback)).isEmpty());
}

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
