#include "singleapplication.h"
#include "winuser.h"

#include "qtprinters.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

#include <unistd.h>

// The primary's side of the hand-over, talked to by clients that build the
// init message from its published form. Each case runs in a process of its
// own (ctest), so each has its own primary.
namespace {

constexpr int settleMs = 150;
// What a message may take to arrive on a loaded machine.
constexpr int arrivalMs = 30000;

QString expectedServerName()
{
    WCHAR user[257];
    DWORD size = 257;
    const QString userName = GetUserNameW(user, &size) ? QString::fromWCharArray(user) : QString();
    const QByteArray key = "SingleApplication" + QCoreApplication::applicationName().toUtf8() +
                           QCoreApplication::organizationName().toUtf8() +
                           QCoreApplication::applicationVersion().toUtf8() +
                           QCoreApplication::applicationFilePath().toLower().toUtf8() + userName.toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toBase64().replace('/', '_'));
}

QByteArray initMessage(const QString &serverName, char type, quint32 instanceId)
{
    QByteArray message = serverName.toLatin1() + type;
    message.append(reinterpret_cast<const char *>(&instanceId), sizeof instanceId);
    return message + QByteArray::number(qChecksum(message.constData(), uint(message.size())), 256);
}

class PrimaryInstance : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        runtimeFolder = new QTemporaryDir;
        qputenv("XDG_RUNTIME_DIR", runtimeFolder->path().toLocal8Bit());
        QCoreApplication::setApplicationName(QStringLiteral("single-application-test-%1").arg(getpid()));
        QCoreApplication::setOrganizationName(QStringLiteral("Morvel Labs"));
        QCoreApplication::setApplicationVersion(QStringLiteral("1.2.0"));
        application = new SingleApplication(argc, argv, true, SingleApplication::optionPerUser, 100);
    }

    static void TearDownTestSuite()
    {
        delete application;
        application = nullptr;
        delete runtimeFolder;
        runtimeFolder = nullptr;
    }

    static QString socketPath() { return runtimeFolder->filePath(expectedServerName()); }

    void connectClient()
    {
        client.connectToServer(socketPath());
        ASSERT_TRUE(client.waitForConnected(1000)) << client.errorString().toStdString();
    }

    void send(const QByteArray &bytes)
    {
        client.write(bytes);
        ASSERT_TRUE(client.waitForBytesWritten(1000));
    }

    static inline int argc = 1;
    static inline char name[] = "editor_singleapplication_tests";
    static inline char *argv[] = {name, nullptr};
    static inline SingleApplication *application = nullptr;
    static inline QTemporaryDir *runtimeFolder = nullptr;
    QLocalSocket client;
    QSignalSpy messages{application, &SingleApplication::receivedMessage};
    QSignalSpy starts{application, &SingleApplication::instanceStarted};
};

TEST_F(PrimaryInstance, IsNoSecondaryAndSendsNothingToItself)
{
    EXPECT_FALSE(application->isSecondaryInstance());
    EXPECT_FALSE(application->sendMessageToPrimary("x", 100));
    EXPECT_EQ(expectedServerName().size(), 44);
    EXPECT_FALSE(expectedServerName().contains(QLatin1Char('/')));
}

TEST_F(PrimaryInstance, ListensOnlyInTheUsersRuntimeFolder)
{
    const QFileInfo socket(socketPath());
    ASSERT_TRUE(socket.exists());
    EXPECT_EQ(socket.ownerId(), geteuid());
    EXPECT_FALSE(socket.permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ReadGroup |
                                         QFileDevice::WriteGroup));
    EXPECT_FALSE(QFileInfo::exists(QDir::temp().filePath(expectedServerName())));
}

struct InitCase
{
    const char *label;
    char type;
    int expectedStarts;
};

class AcceptedInit : public PrimaryInstance, public ::testing::WithParamInterface<InitCase>
{
};

TEST_P(AcceptedInit, InitAndPayloadInOneWriteGiveOneMessageAtOnce)
{
    connectClient();
    send(initMessage(expectedServerName(), GetParam().type, 7) + "payload");
    ASSERT_TRUE(QTest::qWaitFor([this] { return !messages.isEmpty(); }, arrivalMs));
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.at(0).at(0).value<quint32>(), 7u);
    EXPECT_EQ(messages.at(0).at(1).toByteArray(), QByteArray("payload"));
    EXPECT_EQ(starts.count(), GetParam().expectedStarts);
}

INSTANTIATE_TEST_SUITE_P(Types, AcceptedInit,
                         ::testing::Values(InitCase{"Message", 'R', 0}, InitCase{"Neither", 'N', 1},
                                           InitCase{"SecondaryUnannounced", 'S', 0}),
                         [](const auto &info) { return std::string(info.param.label); });

// A later start descheduled between connecting and writing: the primary takes
// the connection while the client has not written yet.
TEST_F(PrimaryInstance, InitMessageWrittenLateAfterConnectingIsAccepted)
{
    connectClient();
    QTest::qWait(settleMs);
    ASSERT_EQ(client.state(), QLocalSocket::ConnectedState);
    send(initMessage(expectedServerName(), 'R', 4) + "payload");
    ASSERT_TRUE(QTest::qWaitFor([this] { return !messages.isEmpty(); }, arrivalMs));
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.at(0).at(0).value<quint32>(), 4u);
    EXPECT_EQ(messages.at(0).at(1).toByteArray(), QByteArray("payload"));
}

TEST_F(PrimaryInstance, PayloadWrittenAfterAcceptanceArrivesOnItsOwn)
{
    connectClient();
    send(initMessage(expectedServerName(), 'R', 3));
    QTest::qWait(settleMs);
    EXPECT_EQ(messages.count(), 0);
    send("later");
    ASSERT_TRUE(QTest::qWaitFor([this] { return !messages.isEmpty(); }, arrivalMs));
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.at(0).at(0).value<quint32>(), 3u);
    EXPECT_EQ(messages.at(0).at(1).toByteArray(), QByteArray("later"));
}

// The sender learns that its bytes were taken: what came, counted from the first byte after the init message.
TEST_F(PrimaryInstance, ConfirmsEachArrivalWithTheBytesTakenSoFar)
{
    connectClient();
    send(initMessage(expectedServerName(), 'R', 6) + "abc");
    ASSERT_TRUE(QTest::qWaitFor([this] { return client.canReadLine(); }, arrivalMs));
    EXPECT_EQ(client.readLine(), QByteArray("3\n"));
    send("de");
    ASSERT_TRUE(QTest::qWaitFor([this] { return client.canReadLine(); }, arrivalMs));
    EXPECT_EQ(client.readLine(), QByteArray("5\n"));
    EXPECT_EQ(messages.count(), 2);
}

// What arrives once the primary has begun to quit would be dropped: it
// takes nothing more, and its senders see that at once.
struct QuitCase
{
    const char *label;
    // Connects `atQuit` to the moment the quit begins, then makes it begin.
    void (*beginQuit)(SingleApplication *application, const std::function<void()> &atQuit);
};

class QuittingPrimary : public PrimaryInstance, public ::testing::WithParamInterface<QuitCase>
{
};

TEST_P(QuittingPrimary, StopsListeningAndConfirmsNothingMore)
{
    connectClient();
    send(initMessage(expectedServerName(), 'R', 2));
    QTest::qWait(settleMs);
    bool listening = true;
    GetParam().beginQuit(application, [&] {
        listening = QFileInfo::exists(socketPath());
        client.write("too late");
        client.flush();
    });
    EXPECT_FALSE(listening);
    EXPECT_TRUE(QTest::qWaitFor([this] { return client.state() == QLocalSocket::UnconnectedState; }, arrivalMs));
    EXPECT_FALSE(client.canReadLine());
    EXPECT_EQ(messages.count(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Quits, QuittingPrimary,
    ::testing::Values(QuitCase{"LastWindowClosed",
                               [](SingleApplication *application, const std::function<void()> &atQuit) {
                                   QObject::connect(application, &QGuiApplication::lastWindowClosed, atQuit);
                                   QWidget window;
                                   QTimer::singleShot(0, &window, [&window] {
                                       window.show();
                                       QTimer::singleShot(0, &window, &QWidget::close);
                                   });
                                   application->exec();
                               }},
                      QuitCase{"EventLoopEnded",
                               [](SingleApplication *application, const std::function<void()> &atQuit) {
                                   QObject::connect(application, &QCoreApplication::aboutToQuit, atQuit);
                                   QTimer::singleShot(0, application, &QCoreApplication::quit);
                                   application->exec();
                               }}),
    [](const auto &info) { return std::string(info.param.label); });

TEST_F(PrimaryInstance, PayloadOfASenderThatClosedAtOnceIsStillDelivered)
{
    connectClient();
    send(initMessage(expectedServerName(), 'R', 5));
    QTest::qWait(settleMs);
    send("last words");
    client.disconnectFromServer();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !messages.isEmpty(); }, arrivalMs));
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.at(0).at(1).toByteArray(), QByteArray("last words"));
}

// Each case's writes, in order, with a pause after each one.
struct RefusedCase
{
    const char *label;
    QByteArrayList (*writes)(const QString &serverName);
};

QByteArray withPayload(const QByteArray &init)
{
    return init + "payload";
}

class RefusedInit : public PrimaryInstance, public ::testing::WithParamInterface<RefusedCase>
{
};

TEST_P(RefusedInit, ConnectionIsClosedWithoutATrace)
{
    connectClient();
    for (const QByteArray &bytes : GetParam().writes(expectedServerName())) {
        if (client.state() != QLocalSocket::ConnectedState)
            break;
        client.write(bytes);
        client.flush();
        QTest::qWait(settleMs);
    }
    EXPECT_TRUE(QTest::qWaitFor([this] { return client.state() == QLocalSocket::UnconnectedState; }, arrivalMs));
    EXPECT_EQ(messages.count(), 0);
    EXPECT_EQ(starts.count(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Inits, RefusedInit,
    ::testing::Values(
        RefusedCase{"NothingWithinTheWait", [](const QString &) { return QByteArrayList(); }},
        RefusedCase{"OtherKey",
                    [](const QString &serverName) {
                        QString other = serverName;
                        other[0] = other[0] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
                        return QByteArrayList{withPayload(initMessage(other, 'R', 1))};
                    }},
        RefusedCase{"UnknownType",
                    [](const QString &serverName) {
                        return QByteArrayList{withPayload(initMessage(serverName, 'X', 1))};
                    }},
        RefusedCase{"WrongChecksum",
                    [](const QString &serverName) {
                        QByteArray init = initMessage(serverName, 'R', 1);
                        init[49] = char(init[49] + 1);
                        return QByteArrayList{withPayload(init)};
                    }},
        RefusedCase{"ChecksumInALaterPart", [](const QString &serverName) {
                        const QByteArray init = initMessage(serverName, 'R', 1);
                        return QByteArrayList{init.left(49), withPayload(init.mid(49))};
                    }}),
    [](const auto &info) { return std::string(info.param.label); });

} // namespace
