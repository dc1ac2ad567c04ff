#include "singleapplication.h"

#include <QDataStream>
#include <QSocketNotifier>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <unistd.h>

// Takes the single-instance role for the application name and version given
// as its first two arguments. The primary prints "primary", then one line
// "message <instance id> <arguments from the fifth on>" per message, and ends
// when its standard input closes, as it does when the test ends in any way;
// with "crash" as third argument it is killed right after taking the role,
// with "linger" it prints "quitting" once its event loop has ended and stays
// until it is killed. A secondary prints "secondary" and hands its argument
// list over as the editor does; when it takes the primary's place instead, it
// goes on as a primary.
namespace {

void printLine(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4)
        return 2;
    QCoreApplication::setApplicationName(QString::fromLocal8Bit(argv[1]));
    QCoreApplication::setOrganizationName(QStringLiteral("Morvel Labs"));
    QCoreApplication::setApplicationVersion(QString::fromLocal8Bit(argv[2]));
    SingleApplication app(argc, argv, true, SingleApplication::optionPerUser,
                          SingleApplication::handOverTimeoutMs);
    if (app.isSecondaryInstance()) {
        printLine(QStringLiteral("secondary"));
        QByteArray message;
        QDataStream stream(&message, QIODevice::WriteOnly);
        stream << QCoreApplication::arguments();
        const SingleApplication::HandOver handOver = app.handOver(message, SingleApplication::handOverTimeoutMs);
        if (handOver != SingleApplication::HandOver::becamePrimary)
            return handOver == SingleApplication::HandOver::taken ? 0 : 3;
    }
    printLine(QStringLiteral("primary"));
    if (qstrcmp(argv[3], "crash") == 0)
        std::raise(SIGKILL);
    QObject::connect(&app, &SingleApplication::receivedMessage, [](quint32 instanceId, const QByteArray &message) {
        QStringList arguments;
        QDataStream stream(message);
        stream >> arguments;
        printLine(QStringLiteral("message %1 %2").arg(instanceId).arg(arguments.mid(4).join(QLatin1Char(' '))));
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&input] {
        char buffer[256];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    const int result = app.exec();
    if (qstrcmp(argv[3], "linger") == 0) {
        printLine(QStringLiteral("quitting"));
        for (;;)
            pause();
    }
    return result;
}
