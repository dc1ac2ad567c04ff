#pragma once

#include <QApplication>
#include <QByteArray>

class SingleApplicationPrivate;

// The application object of a program that keeps one primary process per
// user, program file and version. A later start becomes a short-lived
// secondary that hands a message to the primary over a local socket.
class SingleApplication : public QApplication
{
    Q_OBJECT

public:
    enum Option {
        optionPerUser = 1,
        optionNotifySecondary = 4,
        optionKeyWithoutVersion = 8,
        optionKeyWithoutPath = 16,
    };

    // Decides the role before any window exists; a process that can be
    // neither primary nor secondary ends here with exit code 0. One that has
    // no private folder to listen in, or cannot listen there, runs on its own:
    // no secondary, and it receives nothing. The application name,
    // organization and version must be set before.
    SingleApplication(int &argc, char **argv, bool secondariesAllowed, int options, int timeout);
    // What a later start waits for the primary to answer that it took its
    // message. The wait ends as soon as that has happened, or as soon as the
    // primary has ended or begun to quit, so only a live primary held up on a
    // busy machine uses it up.
    static constexpr int handOverTimeoutMs = 10000;
    ~SingleApplication() override;

    bool isSecondaryInstance() const;
    // False at once in the primary, and when the primary did not answer
    // within the time that it took the whole message, which it then drops.
    bool sendMessageToPrimary(const QByteArray &message, int timeout);

    enum class HandOver { taken, becamePrimary, failed, tooLong };
    // In a secondary: sends the message until the primary answers that it
    // took it; taken means the primary acts on it. A primary that ends or
    // quits before it answers leaves its place to this process, which then is
    // the primary (or runs on its own) and must do itself what it asked for.
    // Failed when neither happened within the time, and too long for a
    // message no primary takes: in both cases the primary never acts on it.
    HandOver handOver(const QByteArray &message, int timeout);

signals:
    void instanceStarted();
    void receivedMessage(quint32 instanceId, QByteArray message);

private:
    SingleApplicationPrivate *d;
};
