/*
 * Runs conversations between an in-process client and a separate server process, covering
 * requests, pokes, executes, advise loops, time-outs, server death and name registration. A raw
 * socket peer and a fake server send hand-built frames from badframes. These check that malformed
 * or misplaced input ends only the offending connection, while the server logs a monitor line and
 * keeps serving the fixture's conversation. Each fixture case starts the server and connects once
 * before its body runs. Cases then wait on the lines the server prints.
 */
#include "badframes.h"
#include "caselabel.h"
#include "ddetestsupport.h"
#include "qtprinters.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>

#include <cstring>
#include <sys/stat.h>
#include <thread>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QByteArray Service = "corvane-test";

class DdeConversationTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        conversation = client.connect(Service);
        ASSERT_NE(conversation, nullptr);
    }

    ServerProcess server{Service};
    ClientInstance client;
    HCONV conversation = nullptr;
};

TEST_F(DdeConversationTest, RequestAnswersTextAndUnknownItemsAreRefused)
{
    // The server logs the topic and then the service name of each connect.
    EXPECT_TRUE(server.waitForLine("CONNECT default corvane-test"));
    EXPECT_EQ(client.request(conversation, "greeting"), textData("hello"));
    // A refused request comes back empty, with DMLERR_NOTPROCESSED.
    EXPECT_EQ(client.request(conversation, "nothing"), QByteArray());
    EXPECT_EQ(DdeGetLastError(client.id), DMLERR_NOTPROCESSED);
}

TEST_F(DdeConversationTest, AnyTopicIsOfferedToTheServer)
{
    const HCONV other = client.connect(Service, "some topic");
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(server.waitForLine("CONNECT some topic corvane-test"));
    EXPECT_EQ(client.request(other, "greeting"), textData("hello"));
}

struct PokeCase
{
    std::string label;
    QByteArray item;
    QByteArray bytes;
    bool registeredFormat;
    bool accepted;
    QByteArray valueAfter;
};

class DdePokeTest : public DdeConversationTest, public testing::WithParamInterface<PokeCase>
{
};

TEST_P(DdePokeTest, ServerDecidesAndTheValueFollows)
{
    const PokeCase &row = GetParam();
    // The registered format is the only variant outside CF_TEXT. The server takes only numeric
    // text for "value", whose starting value is 1.5.
    const UINT format = row.registeredFormat ? RegisterClipboardFormatA("XlTable") : CF_TEXT;
    EXPECT_EQ(client.poke(conversation, row.item, row.bytes, format), row.accepted);
    if (!row.accepted) {
        EXPECT_EQ(DdeGetLastError(client.id), DMLERR_NOTPROCESSED);
    }
    // Each row ends with a request, which shows that a refused poke leaves 1.5 in place.
    EXPECT_EQ(client.request(conversation, "value"), textData(row.valueAfter));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DdePokeTest,
    testing::Values(PokeCase{"NumberTaken", "value", textData("2.5"), false, true, "2.5"},
                    PokeCase{"TextRefused", "value", textData("abc"), false, false, "1.5"},
                    PokeCase{"ReadOnlyItemRefused", "greeting", textData("3"), false, false, "1.5"},
                    PokeCase{"OtherFormatRefused", "value", textData("3"), true, false, "1.5"}),
    CaseLabel());

TEST_F(DdeConversationTest, ExecuteIsAcknowledgedOnlyWhenTheServerAccepts)
{
    EXPECT_TRUE(client.execute(conversation, "tick 2"));
    // The refused execute does not advance the counter, so only "tick 2" counts.
    EXPECT_FALSE(client.execute(conversation, "refuse"));
    EXPECT_EQ(DdeGetLastError(client.id), DMLERR_NOTPROCESSED);
    EXPECT_EQ(client.request(conversation, "counter"), textData("2"));
    EXPECT_TRUE(server.waitForLine("EXECUTE refuse"));
}

TEST_F(DdeConversationTest, AnswerAfterTheTimeoutIsNotTakenForTheNextOne)
{
    const QByteArray stall = textData("stall 1500");
    // The execute asks the server to stall for 1500 ms, while the client waits only 200 ms.
    EXPECT_EQ(DdeClientTransaction(reinterpret_cast<const BYTE *>(stall.constData()), DWORD(stall.size()), conversation,
                                   nullptr, 0, XTYP_EXECUTE, 200, nullptr),
              nullptr);
    EXPECT_EQ(DdeGetLastError(client.id), DMLERR_TIMEOUT);
    // The late acknowledgement of the execute comes first and is passed over.
    EXPECT_EQ(client.request(conversation, "nothing"), QByteArray());
    EXPECT_EQ(DdeGetLastError(client.id), DMLERR_NOTPROCESSED);
    // Once the stale acknowledgement has been skipped, answers line up with their requests again.
    EXPECT_EQ(client.request(conversation, "greeting"), textData("hello"));
}

TEST_F(DdeConversationTest, RegisteredFormatTravelsByName)
{
    // The server registered "XlTable" first; here it gets another number.
    ASSERT_NE(RegisterClipboardFormatA("SomethingElse"), 0u);
    // The local number differs from the server's, so the format must be matched by name. That
    // returns the double 1.5 as raw bytes, while "greeting" has no XlTable form.
    const UINT xlTable = RegisterClipboardFormatA("XlTable");
    const double expected = 1.5;
    EXPECT_EQ(client.request(conversation, "value", xlTable),
              QByteArray(reinterpret_cast<const char *>(&expected), sizeof expected));
    EXPECT_EQ(client.request(conversation, "greeting", xlTable), QByteArray());
}

TEST_F(DdeConversationTest, AdviseLoopPushesEachPostedValueUntilStopped)
{
    ASSERT_TRUE(client.advise(conversation, "counter", XTYP_ADVSTART));
    ASSERT_TRUE(client.execute(conversation, "tick 3"));
    // Advise data arrives through the event loop, so the case spins until three updates have come.
    ASSERT_TRUE(spinUntil([&] { return client.advises.size() >= 3; }));
    QList<QByteArray> texts;
    for (const ClientInstance::Advise &advise : client.advises) {
        EXPECT_EQ(advise.conversation, conversation);
        EXPECT_EQ(advise.item, QByteArray("counter"));
        texts.append(advise.text);
    }
    EXPECT_EQ(texts, (QList<QByteArray>{"1", "2", "3"}));

    ASSERT_TRUE(client.advise(conversation, "counter", XTYP_ADVSTOP));
    EXPECT_TRUE(server.waitForLine("ADVSTOP counter"));
    ASSERT_TRUE(client.execute(conversation, "tick 2"));
    // Advise data would come before the answer to this request.
    EXPECT_EQ(client.request(conversation, "counter"), textData("5"));
    // Flushing events here would deliver any stray advise. The count must stay at 3, and the
    // server must have asked for advise data only three times.
    QCoreApplication::processEvents();
    EXPECT_EQ(client.advises.size(), 3);
    EXPECT_EQ(server.count("ADVREQ"), 3);
    // The loop is already gone, so stopping it again fails.
    EXPECT_FALSE(client.advise(conversation, "counter", XTYP_ADVSTOP));
}

TEST_F(DdeConversationTest, AdviseStartIsTheServersChoiceAndARepeatAddsNoLoop)
{
    // The server refuses to advise "greeting".
    EXPECT_FALSE(client.advise(conversation, "greeting", XTYP_ADVSTART));
    ASSERT_TRUE(client.advise(conversation, "counter", XTYP_ADVSTART));
    ASSERT_TRUE(client.advise(conversation, "counter", XTYP_ADVSTART));
    ASSERT_TRUE(client.execute(conversation, "tick 1"));
    ASSERT_TRUE(spinUntil([&] { return client.advises.size() >= 1; }));
    // A repeated ADVSTART on the same item reaches the server only once and yields one update per
    // tick.
    EXPECT_EQ(server.count("ADVSTART counter"), 1);
    EXPECT_EQ(client.request(conversation, "counter"), textData("1"));
    QCoreApplication::processEvents();
    EXPECT_EQ(client.advises.size(), 1);
}

TEST_F(DdeConversationTest, EachLinkOfEveryConversationIsAskedForItsData)
{
    const HCONV second = client.connect(Service, "other");
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(client.advise(conversation, "counter", XTYP_ADVSTART));
    ASSERT_TRUE(client.advise(second, "counter", XTYP_ADVSTART));
    ASSERT_TRUE(client.execute(conversation, "tick 1"));
    ASSERT_TRUE(spinUntil([&] { return client.advises.size() >= 2; }));
    // Each conversation's link is delivered as a separate update.
    EXPECT_NE(client.advises[0].conversation, client.advises[1].conversation);
    // The low word tells how many links of this post are still to come.
    EXPECT_TRUE(server.waitForLine("ADVREQ counter 1"));
    EXPECT_TRUE(server.waitForLine("ADVREQ counter 0"));
}

TEST_F(DdeConversationTest, PokedValueReachesItsAdviseLoop)
{
    ASSERT_TRUE(client.advise(conversation, "value", XTYP_ADVSTART));
    ASSERT_TRUE(client.poke(conversation, "value", textData("4")));
    ASSERT_TRUE(spinUntil([&] { return !client.advises.isEmpty(); }));
    EXPECT_EQ(client.advises[0].text, QByteArray("4"));
}

TEST_F(DdeConversationTest, ClientLearnsWhenTheServerVanishes)
{
    ASSERT_TRUE(client.advise(conversation, "counter", XTYP_ADVSTART));
    server.kill();
    // Killing the server while an advise loop is open must report a disconnect on this
    // conversation. A later request then fails.
    ASSERT_TRUE(spinUntil([&] { return client.disconnected.contains(conversation); }));
    EXPECT_EQ(DdeClientTransaction(nullptr, 0, conversation, client.string("greeting"), CF_TEXT, XTYP_REQUEST, 1000,
                                   nullptr),
              nullptr);
}

TEST_F(DdeConversationTest, TransactionOnAServerThatDiedFailsAtOnce)
{
    server.kill();
    // The request is made right after the kill, before any disconnect notice is awaited.
    EXPECT_EQ(client.request(conversation, "greeting"), QByteArray());
    EXPECT_EQ(DdeGetLastError(client.id), DMLERR_SERVER_DIED) << "not left to run into its time-out";
}

TEST_F(DdeConversationTest, ServerEndsAdviseLoopsOfAClientThatVanishes)
{
    QProcess cli;
    cli.start(QStringLiteral(DDECLIENT_PROGRAM), {QString::fromLatin1(Service), "advise", "counter"});
    ASSERT_TRUE(cli.waitForStarted(10000));
    ASSERT_TRUE(server.waitForLine("ADVSTART counter"));
    cli.kill();
    cli.waitForFinished(10000);
    // The server must end the advise loop before it logs the disconnect of the killed client.
    ASSERT_TRUE(server.waitForLine("DISCONNECT"));
    const QList<QByteArray> lines = server.lines();
    EXPECT_LT(lines.indexOf("ADVSTOP counter"), lines.indexOf("DISCONNECT"));
    // indexOf returns -1 when the line is missing. This check keeps a missing ADVSTOP from passing
    // the ordering check above.
    EXPECT_GE(lines.indexOf("ADVSTOP counter"), 0);
    // The server still serves its other conversations.
    EXPECT_EQ(client.request(conversation, "greeting"), textData("hello"));
}

TEST_F(DdeConversationTest, SecondServerOfTheNameIsRefusedAndAStaleSocketTakenOver)
{
    ServerProcess second(Service);
    // A second server of the same name must fail to start, exit with code 3, and log the register
    // error.
    EXPECT_FALSE(second.start());
    EXPECT_EQ(second.waitForExit(), 3);
    EXPECT_TRUE(second.lines().contains("register failed 0x4001"));
    EXPECT_EQ(client.request(conversation, "greeting"), textData("hello"));

    server.kill(); // leaves its socket file behind
    ServerProcess successor(Service);
    // The socket file left by the killed server must not block a new server of the same name.
    ASSERT_TRUE(successor.start());
    ClientInstance other;
    const HCONV fresh = other.connect(Service);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(other.request(fresh, "greeting"), textData("hello"));
}

TEST_F(DdeConversationTest, QuitEndsTheServerCleanly)
{
    // quit is acknowledged; then the server exits with 0 and the client sees a disconnect.
    EXPECT_TRUE(client.execute(conversation, "quit"));
    EXPECT_EQ(server.waitForExit(), 0);
    ASSERT_TRUE(spinUntil([&] { return client.disconnected.contains(conversation); }));
}

TEST_F(DdeConversationTest, UninitializingInsideACallbackIsSafe)
{
    // The server uninitializes inside the callback handling this execute. The client sees the
    // server gone, and the server still exits with 0.
    EXPECT_FALSE(client.execute(conversation, "uninitialize"));
    EXPECT_EQ(DdeGetLastError(client.id), DMLERR_SERVER_DIED);
    EXPECT_EQ(server.waitForExit(), 0);
}

TEST(DdeConnectTest, NoServerNoConversation)
{
    ClientInstance client;
    EXPECT_EQ(client.connect("nobody-serves-this"), nullptr);
    // With no socket for the name, connect returns null and reports that no conversation was
    // established.
    EXPECT_EQ(DdeGetLastError(client.id), DMLERR_NO_CONV_ESTABLISHED);
}

// A server that answers the connect and then sends what no server of the layer would.
TEST(DdeClientSideTest, MalformedFrameFromTheServerEndsTheConversation)
{
    // The fake server binds a socket named "fake" in the folder the layer uses, so connect("fake")
    // reaches it.
    const QByteArray folder = testRuntimeFolder() + "/dde";
    ::mkdir(folder.constData(), 0700);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray path = folder + "/fake";
    std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    std::thread fake([listener] {
        const int fd = ::accept(listener, nullptr, nullptr);
        // A receive time-out of 10 seconds keeps the thread from blocking forever if the client
        // never sends anything.
        const timeval limit = {10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        char buffer[256];
        if (::recv(fd, buffer, sizeof buffer, 0) > 0) {
            // Kind 7 is an acknowledgement. Bytes 5 to 8 are the four-byte field after the kind
            // byte, set here to serial 1.
            QByteArray ack = rawFrame(7, {}, {}, {}, 0);
            ack[5] = 1; // the serial of the client's first frame
            ack[6] = ack[7] = ack[8] = 0;
            // The acknowledgement of the connect is followed by a frame of unknown kind 200.
            const QByteArray bytes = ack + rawFrame(200, {}, "counter", {});
            ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
            // Keeps reading until the client closes, so the client deals with the bad frame before
            // it sees any close.
            while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
            }
        }
        ::close(fd);
    });
    {
        ClientInstance client;
        const HCONV conversation = client.connect("fake");
        EXPECT_NE(conversation, nullptr);
        EXPECT_TRUE(spinUntil([&] { return client.disconnected.contains(conversation); }));
    }
    fake.join();
    ::close(listener);
}

// A raw socket to the test server, for bytes no client of the layer would send.
class RawPeer
{
public:
    RawPeer()
    {
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        // Connects straight to the socket file named after the service in the dde folder.
        const QByteArray path = testRuntimeFolder() + "/dde/" + Service;
        std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        connected = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    }
    ~RawPeer() { ::close(fd); }

    bool send(const QByteArray &bytes)
    {
        // MSG_NOSIGNAL turns a closed peer into a failed send instead of a SIGPIPE.
        return ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }

    // Reads until the server closes; false if it does not within the limit.
    bool closedByServer(int timeoutMs = 10000)
    {
        const QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            pollfd entry = {fd, POLLIN, 0};
            // A poll time-out or error means the server kept the connection open.
            if (::poll(&entry, 1, int(deadline.remainingTime())) <= 0)
                return false;
            char buffer[4096];
            const ssize_t count = ::recv(fd, buffer, sizeof buffer, 0);
            // recv returning 0 or an error counts as closed. Data received is discarded, and
            // reading goes on.
            if (count <= 0)
                return true;
        }
    }

    int fd = -1;
    bool connected = false;
};

class DdeMalformedFrameTest : public DdeConversationTest, public testing::WithParamInterface<BadFrame>
{
};

TEST_P(DdeMalformedFrameTest, ServerDropsThePeerReportsItAndServesOn)
{
    const BadFrame &row = GetParam();
    RawPeer peer;
    ASSERT_TRUE(peer.connected);
    if (row.afterConnect) {
        // Rows marked afterConnect are preceded by a connect with topic "raw".
        ASSERT_TRUE(peer.send(connectFrame("raw")));
    }
    ASSERT_TRUE(peer.send(row.bytes));
    EXPECT_TRUE(peer.closedByServer());
    // The server reports each dropped peer with this monitor line. A DISCONNECT line follows only
    // where a conversation existed.
    EXPECT_TRUE(server.waitForLine("MONITOR 0x4007"));
    if (row.afterConnect) {
        EXPECT_TRUE(server.waitForLine("DISCONNECT"));
    }
    // The fixture's own conversation must still be served after the bad peer is dropped.
    EXPECT_EQ(client.request(conversation, "greeting"), textData("hello"));
}

INSTANTIATE_TEST_SUITE_P(Table, DdeMalformedFrameTest, testing::ValuesIn(badFrames()), CaseLabel());

TEST_F(DdeConversationTest, ClientThatStopsReadingIsSkippedInsteadOfBuriedInData)
{
    RawPeer peer;
    ASSERT_TRUE(peer.connected);
    ASSERT_TRUE(peer.send(connectFrame("raw")));
    // Kind 5 starts an advise loop on "counter", and the peer never reads anything afterwards.
    ASSERT_TRUE(peer.send(rawFrame(5, {}, "counter", {})));
    ASSERT_TRUE(server.waitForLine("ADVSTART counter"));
    // Enough updates to fill the socket and the server's backlog for the peer,
    // in batches whose lines fit the pipe from the server.
    for (int batch = 0; batch < 15; ++batch) {
        // Each batch posts 2000 updates, 30000 in all across 15 batches, which the final counter
        // value confirms.
        ASSERT_TRUE(client.execute(conversation, "tick 2000"));
        server.lines(); // drains the pipe
    }
    // At least one ADVREQ must carry 65535 as its count, and no DISCONNECT may appear: the stalled
    // peer is kept, not dropped.
    EXPECT_GT(server.count("ADVREQ counter 65535"), 0);
    EXPECT_EQ(server.count("DISCONNECT"), 0);
    EXPECT_EQ(client.request(conversation, "counter"), textData("30000"));
}

TEST_F(DdeConversationTest, PeerThatLeavesInMidFrameIsJustDisconnected)
{
    {
        RawPeer peer;
        ASSERT_TRUE(peer.connected);
        ASSERT_TRUE(peer.send(connectFrame("raw")));
        // Only 9 bytes of the request frame are sent, the length prefix and 5 body bytes; then the
        // peer closes.
        ASSERT_TRUE(peer.send(rawFrame(2, {}, "greeting", {}).left(9)));
    }
    ASSERT_TRUE(server.waitForLine("DISCONNECT"));
    // A frame cut off by a close is a plain disconnect, not a malformed-frame report.
    EXPECT_EQ(server.count("MONITOR"), 0);
    EXPECT_EQ(client.request(conversation, "greeting"), textData("hello"));
}

} // namespace
