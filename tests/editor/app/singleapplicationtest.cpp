/*
 * Runs one SingleApplication as the primary for the whole suite, with its runtime folder in a
 * temporary folder, and talks to its local socket as hand-made clients. Each connection starts
 * with an init message: the server name, a type byte, a four-byte instance id and a checksum.
 * Length-prefixed message frames follow. The cases check when the primary answers 'T' and emits
 * receivedMessage, and how it handles split, late or oversized writes, a primary that is quitting,
 * and refused inits. Primary and clients share one process, so every wait spins the event loop to
 * let the primary run.
 */
#include "handoverframe.h"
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
#include <memory>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

// The primary's side of the hand-over, talked to by clients that build the
// init message from its published form. Each case runs in a process of its
// own (ctest), so each has its own primary.
namespace {

// Pause long enough for the primary to handle what was just written, used before checking that
// nothing happened.
constexpr int settleMs = 150;
// What a message may take to arrive on a loaded machine.
constexpr int arrivalMs = 30000;
// Past the primary's wait for a connection's next step.
constexpr int pastTheWaitMs = 120000;

// Rebuilds the server name from the application name, organization, version, lower-cased
// executable path and user name. These are hashed with SHA-256 and base64-encoded, with '/'
// replaced by '_' so the name can be a file name.
QString expectedServerName()
{
    WCHAR user[257];
    // On input, the room in `user` in characters; GetUserNameW updates it.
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
    // The name in Latin-1, one type byte and the id's four bytes in host order. With the
    // 44-character name this is 49 bytes, so the checksum starts at offset 49.
    QByteArray message = serverName.toLatin1() + type;
    message.append(reinterpret_cast<const char *>(&instanceId), sizeof instanceId);
    // The checksum covers all 49 bytes before it.
    return message + QByteArray::number(qChecksum(message.constData(), uint(message.size())), 256);
}

// What a sender writes before a message of `size` bytes: the size as 4 bytes big-endian.
QByteArray lengthPrefix(qint64 size)
{
    QByteArray length(4, '\0');
    for (int i = 0; i < 4; ++i)
        length[i] = char(quint32(size) >> (8 * (3 - i)));
    return length;
}

QByteArray framed(const QByteArray &message)
{
    return lengthPrefix(message.size()) + message;
}

class PrimaryInstance : public ::testing::Test
{
protected:
    // XDG_RUNTIME_DIR must be set before the SingleApplication is built, since the socket is
    // expected in that folder. The pid in the application name gives every test process its own
    // server name.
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

    // The socket path is the runtime folder joined with the server name computed above.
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

    // The one byte the primary answers a whole message with, or 0 when the connection ends first.
    static char answer(QLocalSocket &socket)
    {
        // qWaitFor processes events while it waits, so the primary in this same process can read
        // and answer.
        const bool answered = QTest::qWaitFor([&socket] { return socket.bytesAvailable() > 0; }, arrivalMs);
        char byte = 0;
        // Also 0 when a byte is available but cannot be read.
        return answered && socket.getChar(&byte) ? byte : 0;
    }

    static bool disconnected(QLocalSocket &socket, int waitMs = arrivalMs)
    {
        return QTest::qWaitFor([&socket] { return socket.state() == QLocalSocket::UnconnectedState; }, waitMs);
    }

    // Static so argc and argv outlive the application built from them; argv ends with the null
    // pointer.
    static inline int argc = 1;
    static inline char name[] = "editor_singleapplication_tests";
    static inline char *argv[] = {name, nullptr};
    static inline SingleApplication *application = nullptr;
    static inline QTemporaryDir *runtimeFolder = nullptr;
    QLocalSocket client;
    // Built per test, after SetUpTestSuite has created the application, so each test counts only
    // its own signals.
    QSignalSpy messages{application, &SingleApplication::receivedMessage};
    QSignalSpy starts{application, &SingleApplication::instanceStarted};
};

TEST_F(PrimaryInstance, IsNoSecondaryAndSendsNothingToItself)
{
    EXPECT_FALSE(application->isSecondaryInstance());
    // The primary has no primary to send to.
    EXPECT_FALSE(application->sendMessageToPrimary("x", 100));
    // SHA-256 gives 32 bytes, which base64 encodes in 44 characters.
    EXPECT_EQ(expectedServerName().size(), 44);
    EXPECT_FALSE(expectedServerName().contains(QLatin1Char('/')));
}

TEST_F(PrimaryInstance, ListensOnlyInTheUsersRuntimeFolder)
{
    const QFileInfo socket(socketPath());
    ASSERT_TRUE(socket.exists());
    EXPECT_EQ(socket.ownerId(), geteuid());
    // The socket must give group and others neither read nor write access.
    EXPECT_FALSE(socket.permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ReadGroup |
                                         QFileDevice::WriteGroup));
    // Nothing of the same name is left in the general temporary folder.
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

TEST_P(AcceptedInit, InitAndMessageInOneWriteAreTakenAsTheyAreAnswered)
{
    connectClient();
    send(initMessage(expectedServerName(), GetParam().type, 7) + framed("payload"));
    ASSERT_EQ(answer(client), 'T');
    // The signal is checked as soon as 'T' is read, so the message must be emitted before the
    // answer goes out.
    ASSERT_EQ(messages.count(), 1) << "answered before it was taken";
    EXPECT_EQ(messages.at(0).at(0).value<quint32>(), 7u);
    EXPECT_EQ(messages.at(0).at(1).toByteArray(), QByteArray("payload"));
    EXPECT_EQ(starts.count(), GetParam().expectedStarts);
    EXPECT_TRUE(disconnected(client));
}

// Of these types, only 'N' counts as an instance start; 'R' and 'S' pass the message on without
// one.
INSTANTIATE_TEST_SUITE_P(Types, AcceptedInit,
                         ::testing::Values(InitCase{"Message", 'R', 0}, InitCase{"Neither", 'N', 1},
                                           InitCase{"SecondaryUnannounced", 'S', 0}),
                         [](const auto &info) { return std::string(info.param.label); });

// A later start descheduled between connecting and writing: the primary takes
// the connection while the client has not written yet.
TEST_F(PrimaryInstance, InitMessageWrittenLateAfterConnectingIsAccepted)
{
    connectClient();
    // Lets the primary take the connection before any byte of the init arrives.
    QTest::qWait(settleMs);
    ASSERT_EQ(client.state(), QLocalSocket::ConnectedState);
    send(initMessage(expectedServerName(), 'R', 4) + framed("payload"));
    ASSERT_EQ(answer(client), 'T');
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.at(0).at(0).value<quint32>(), 4u);
    EXPECT_EQ(messages.at(0).at(1).toByteArray(), QByteArray("payload"));
}

// A long argument list reaches the primary in several pieces.
TEST_F(PrimaryInstance, MessageInPiecesIsAnsweredOnlyOnceWholeAndTakenWhole)
{
    // A 300000-byte message framed in 300004 bytes, sent as 2, 100000, 150000 and 50002 bytes. The
    // first piece splits even the length prefix.
    const QByteArray message(300000, 'm');
    const QByteArray frame = framed(message);
    connectClient();
    send(initMessage(expectedServerName(), 'R', 3));
    for (const QByteArray &piece : {frame.left(2), frame.mid(2, 100000), frame.mid(100002, 150000)}) {
        send(piece);
        QTest::qWait(settleMs);
        // No answer may come while any part of the frame is missing.
        EXPECT_EQ(client.bytesAvailable(), 0) << "answered after " << piece.size() << " more bytes";
    }
    EXPECT_EQ(messages.count(), 0);
    send(frame.mid(250002));
    ASSERT_EQ(answer(client), 'T');
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.at(0).at(0).value<quint32>(), 3u);
    EXPECT_TRUE(messages.at(0).at(1).toByteArray() == message);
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

TEST_P(QuittingPrimary, StopsListeningAndAnswersNothingMore)
{
    connectClient();
    // The init is sent and handled first, so only the frame written at the moment of quitting is
    // late.
    send(initMessage(expectedServerName(), 'R', 2));
    QTest::qWait(settleMs);
    bool listening = true;
    // beginQuit runs the event loop, and the callback runs inside the quit itself. At that moment
    // the socket file should already be gone, and the late frame is written into a connection the
    // primary no longer reads.
    GetParam().beginQuit(application, [&] {
        listening = QFileInfo::exists(socketPath());
        client.write(framed("too late"));
        client.flush();
    });
    EXPECT_FALSE(listening);
    EXPECT_TRUE(disconnected(client));
    EXPECT_EQ(client.bytesAvailable(), 0);
    EXPECT_EQ(messages.count(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Quits, QuittingPrimary,
    ::testing::Values(QuitCase{"LastWindowClosed",
                               [](SingleApplication *application, const std::function<void()> &atQuit) {
                                   QObject::connect(application, &QGuiApplication::lastWindowClosed, atQuit);
                                   QWidget window;
                                   // Queued with zero delay, so the window is shown and closed
                                   // inside exec's own loop.
                                   QTimer::singleShot(0, &window, [&window] {
                                       window.show();
                                       QTimer::singleShot(0, &window, &QWidget::close);
                                   });
                                   // Returns once the loop has quit.
                                   application->exec();
                               }},
                      QuitCase{"EventLoopEnded",
                               [](SingleApplication *application, const std::function<void()> &atQuit) {
                                   QObject::connect(application, &QCoreApplication::aboutToQuit, atQuit);
                                   // Queued, so quit happens inside exec and aboutToQuit fires
                                   // there.
                                   QTimer::singleShot(0, application, &QCoreApplication::quit);
                                   application->exec();
                               }}),
    [](const auto &info) { return std::string(info.param.label); });

// A later start that gave up has stopped reading before the primary came to
// its message: it is not taken, and the next one's message is.
TEST_F(PrimaryInstance, MessageOfASenderThatStoppedReadingIsNotTaken)
{
    connectClient();
    send(initMessage(expectedServerName(), 'R', 5) + framed("gave up"));
    // The client can no longer read, so an answer could not reach it; the test expects the
    // connection to be closed with no message emitted.
    ASSERT_EQ(::shutdown(int(client.socketDescriptor()), SHUT_RD), 0);
    EXPECT_TRUE(disconnected(client));
    EXPECT_EQ(messages.count(), 0);

    QLocalSocket next;
    next.connectToServer(socketPath());
    ASSERT_TRUE(next.waitForConnected(1000)) << next.errorString().toStdString();
    // A later connection must still be served normally, so the failed one left no state behind.
    next.write(initMessage(expectedServerName(), 'R', 6) + framed("next"));
    ASSERT_EQ(answer(next), 'T');
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.at(0).at(0).value<quint32>(), 6u);
}

// What one connection may make the primary hold, in bytes and in time.
struct BoundCase
{
    const char *label;
    QByteArray (*afterInit)();
};

class BoundedConnection : public PrimaryInstance, public ::testing::WithParamInterface<BoundCase>
{
};

TEST_P(BoundedConnection, IsClosedUnansweredAndNothingIsTaken)
{
    connectClient();
    send(initMessage(expectedServerName(), 'R', 9) + GetParam().afterInit());
    // Waits longer than the primary's own wait, so the SilentBeforeTheEnd case can close.
    EXPECT_TRUE(disconnected(client, pastTheWaitMs));
    EXPECT_EQ(client.bytesAvailable(), 0);
    EXPECT_EQ(messages.count(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, BoundedConnection,
    ::testing::Values(BoundCase{"LongerThanAnyCommandLine",
                                [] { return lengthPrefix(HandOverFrame::maxMessageBytes + 1); }},
                      BoundCase{"MoreThanItsFrameSaid", [] { return framed("abc") + "def"; }},
                      BoundCase{"SilentBeforeTheEnd", [] { return framed("whole").left(6); }}),
    [](const auto &info) { return std::string(info.param.label); });

// Many connections that each promise a large message hold no more than a few
// of them together; once they are gone a message is taken again.
TEST_F(PrimaryInstance, ConnectionsTogetherHoldABoundedAmount)
{
    // Each holder promises the largest allowed message and sends 4096 bytes of it, so the primary
    // has to reserve room for it.
    const QByteArray largest = lengthPrefix(HandOverFrame::maxMessageBytes);
    std::vector<std::unique_ptr<QLocalSocket>> holders;
    bool oneRefused = false;
    // Stops at the first connection the primary closes within settleMs, after at most 64.
    for (int i = 0; i < 64 && !oneRefused; ++i) {
        holders.push_back(std::make_unique<QLocalSocket>());
        QLocalSocket &holder = *holders.back();
        holder.connectToServer(socketPath());
        ASSERT_TRUE(holder.waitForConnected(1000));
        holder.write(initMessage(expectedServerName(), 'R', 10) + largest + QByteArray(4096, 'h'));
        ASSERT_TRUE(holder.waitForBytesWritten(1000));
        oneRefused = QTest::qWaitFor([&holder] { return holder.state() == QLocalSocket::UnconnectedState; }, settleMs);
    }
    EXPECT_TRUE(oneRefused);
    // At least one large message had to fit before any was refused.
    EXPECT_GT(holders.size(), 1u) << "no room even for one message of the largest size";
    // Destroying the sockets closes their connections, so their reserved room is freed before the
    // small message is sent.
    holders.clear();

    connectClient();
    send(initMessage(expectedServerName(), 'R', 11) + framed("small"));
    ASSERT_EQ(answer(client), 'T');
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.at(0).at(1).toByteArray(), QByteArray("small"));
}

// Each case's writes, in order, with a pause after each one.
struct RefusedCase
{
    const char *label;
    QByteArrayList (*writes)(const QString &serverName);
};

QByteArray withPayload(const QByteArray &init)
{
    return init + framed("payload");
}

class RefusedInit : public PrimaryInstance, public ::testing::WithParamInterface<RefusedCase>
{
};

TEST_P(RefusedInit, ConnectionIsClosedWithoutATrace)
{
    connectClient();
    for (const QByteArray &bytes : GetParam().writes(expectedServerName())) {
        // Writes stop once the primary has closed the connection.
        if (client.state() != QLocalSocket::ConnectedState)
            break;
        client.write(bytes);
        client.flush();
        QTest::qWait(settleMs);
    }
    // Each refused connection must close with no message and no start recorded.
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
                        // Only the first character of the name changes, so the key differs while
                        // its length stays 44.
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
                        // Offset 49 is the first checksum byte, after 44 name bytes, 1 type byte
                        // and 4 id bytes.
                        init[49] = char(init[49] + 1);
                        return QByteArrayList{withPayload(init)};
                    }},
        RefusedCase{"ChecksumInALaterPart", [](const QString &serverName) {
                        const QByteArray init = initMessage(serverName, 'R', 1);
                        // The init is split at offset 49, so the checksum only arrives in a second
                        // write, together with the payload; the primary is expected to refuse
                        // this.
                        return QByteArrayList{init.left(49), withPayload(init.mid(49))};
                    }}),
    [](const auto &info) { return std::string(info.param.label); });

} // namespace
