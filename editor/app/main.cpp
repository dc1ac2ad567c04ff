#include "mainwindow.h"
#include "singleapplication.h"

#include <QDataStream>

namespace {

constexpr int handOverTimeoutMs = 100;

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication::setApplicationVersion(QStringLiteral("1.2.0"));
    QCoreApplication::setOrganizationName(QStringLiteral("Morvel Labs"));
    QCoreApplication::setApplicationName(QStringLiteral("VRX Editor"));
    SingleApplication application(argc, argv, true, SingleApplication::optionPerUser, handOverTimeoutMs);

    if (application.isSecondaryInstance()) {
        QByteArray message;
        QDataStream stream(&message, QIODevice::WriteOnly);
        stream << QCoreApplication::arguments();
        application.sendMessageToPrimary(message, handOverTimeoutMs);
        return 0;
    }

    // Lives until the process ends: it receives every later hand-over.
    auto *window = new MainWindow;
    QObject::connect(&application, &SingleApplication::receivedMessage, window, &MainWindow::handleMessage);
    const QStringList arguments = QCoreApplication::arguments();
    window->showCascaded();
    if (arguments.size() > 1)
        window->load(arguments.at(1));
    for (const QString &path : arguments.mid(2))
        MainWindow::open(path);
    return application.exec();
}
